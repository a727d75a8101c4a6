// The wait for a lost device to come back under its name, with plain files standing in for device
// nodes: a name made again, a link made again or replaced at one stroke, a folder that goes with
// the name, and changes beside the name that are no return.

#include "link/neighbours/DeviceReturnWatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

constexpr int kPatienceMs = 5000;

// The file system's notices of a change are queued by the time the change returns; a few passes
// of the event loop hand them to the watch and let it take its look.
void LetTheWatchLook()
{
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::processEvents();
}

bool MakeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// A symbolic link made under a temporary name and renamed onto the name: the name never leads
// nowhere in between, as when udev or a relay puts a new link in place.
bool ReplaceLink(const QString& target, const QString& link)
{
    const QString fresh = link + QStringLiteral(".new");
    return QFile::link(target, fresh)
           && std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(link).constData()) == 0;
}

enum class Name { Node, Link };
enum class Change { MadeAgain, ReplacedAtOnce, FolderMadeAgain };

} // namespace

Q_DECLARE_METATYPE(Name)
Q_DECLARE_METATYPE(Change)

class TestDeviceReturn : public QObject
{
    Q_OBJECT

private slots:
    void comesBack_data();
    void comesBack();
    void changesBesideTheNameAreNoReturn();
    void stoppedWatchTellsNothing();
};

void TestDeviceReturn::comesBack_data()
{
    QTest::addColumn<Name>("name");
    QTest::addColumn<Change>("change");

    QTest::newRow("device made again") << Name::Node << Change::MadeAgain;
    QTest::newRow("link made again") << Name::Link << Change::MadeAgain;
    QTest::newRow("link replaced at one stroke") << Name::Link << Change::ReplacedAtOnce;
    QTest::newRow("folder of the link made again") << Name::Link << Change::FolderMadeAgain;
    QTest::newRow("folder of the device made again") << Name::Node << Change::FolderMadeAgain;
}

// The watch starts while the name still leads to the lost node; its return is told once, and
// only when it has happened, and so is its going again.
void TestDeviceReturn::comesBack()
{
    QFETCH(Name, name);
    QFETCH(Change, change);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("serial/by-id"));
    QVERIFY(QDir().mkpath(folder));
    const QString device = folder + QStringLiteral("/usb-adapter-port0");
    const QString lostNode = dir.filePath(QStringLiteral("ttyUSB0"));
    const QString newNode = dir.filePath(QStringLiteral("ttyUSB1"));
    QVERIFY(MakeFile(lostNode));
    QVERIFY(name == Name::Link ? QFile::link(lostNode, device) : MakeFile(device));

    CDeviceReturnWatch watch;
    QList<bool> told;
    watch.Watch(device, [&](bool back) { told << back; });
    QVERIFY(watch.IsWatching());
    QCOMPARE(watch.Device(), device);
    LetTheWatchLook();
    QCOMPARE(told, QList<bool>());

    // The node the link led to goes with the adapter; a link made again leads to the new one.
    QVERIFY(QFile::remove(lostNode));
    QVERIFY(MakeFile(newNode));
    switch (change) {
    case Change::MadeAgain:
        QVERIFY(QFile::remove(device));
        LetTheWatchLook();
        QCOMPARE(told, QList<bool>());
        QVERIFY(name == Name::Link ? QFile::link(newNode, device) : MakeFile(device));
        break;
    case Change::ReplacedAtOnce:
        QVERIFY(ReplaceLink(newNode, device));
        break;
    case Change::FolderMadeAgain:
        QVERIFY(QDir(dir.filePath(QStringLiteral("serial"))).removeRecursively());
        LetTheWatchLook();
        QCOMPARE(told, QList<bool>());
        QVERIFY(QDir().mkpath(folder));
        LetTheWatchLook();
        QCOMPARE(told, QList<bool>());
        QVERIFY(name == Name::Link ? QFile::link(newNode, device) : MakeFile(device));
        break;
    }

    QTRY_COMPARE_WITH_TIMEOUT(told, QList<bool>{true}, kPatienceMs);
    QVERIFY(watch.IsWatching());
    // An adapter that resets goes and comes back once more; each is told, once.
    QVERIFY(QFile::remove(device));
    QTRY_COMPARE_WITH_TIMEOUT(told, (QList<bool>{true, false}), kPatienceMs);
    QVERIFY(MakeFile(device));
    QTRY_COMPARE_WITH_TIMEOUT(told, (QList<bool>{true, false, true}), kPatienceMs);
    LetTheWatchLook();
    QCOMPARE(told.size(), 3);
    watch.Stop();
    QVERIFY(QFile::remove(device));
    LetTheWatchLook();
    QCOMPARE(told.size(), 3);
}

// Other files in the folder come and go: the name still leads to the lost node, which is no
// return.
void TestDeviceReturn::changesBesideTheNameAreNoReturn()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString node = dir.filePath(QStringLiteral("ttyUSB0"));
    const QString device = dir.filePath(QStringLiteral("adapter"));
    QVERIFY(MakeFile(node));
    QVERIFY(QFile::link(node, device));

    CDeviceReturnWatch watch;
    int told = 0;
    watch.Watch(device, [&](bool) { ++told; });
    QVERIFY(MakeFile(dir.filePath(QStringLiteral("ttyUSB1"))));
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("ttyUSB1"))));
    LetTheWatchLook();
    QCOMPARE(told, 0);
    QVERIFY(watch.IsWatching());
}

void TestDeviceReturn::stoppedWatchTellsNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString device = dir.filePath(QStringLiteral("ttyUSB0"));

    CDeviceReturnWatch watch;
    int told = 0;
    watch.Watch(device, [&](bool) { ++told; });
    watch.Stop();
    QVERIFY(!watch.IsWatching());
    QVERIFY(MakeFile(device));
    LetTheWatchLook();
    QCOMPARE(told, 0);
}

QTEST_GUILESS_MAIN(TestDeviceReturn)
#include "tst_devicereturn.moc"
