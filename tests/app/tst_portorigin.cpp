// The port list says where the chosen port's device came from: the operator's port map file or
// the command line, through the real console on simulated controllers.

#include "app/PortMapFile.h"
#include "tests/console/ConsoleHarness.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// A path with no device behind it: port 3 gets it from the file, port 4 from the command line.
const QString kMissingDevice = QStringLiteral("/dev/korvo-no-such-device");
}

class TestPortOrigin : public QObject
{
    Q_OBJECT

private slots:
    void portListTellsTheOrigin_data();
    void portListTellsTheOrigin();
};

// The index is the row in the port list and counts from 0, so index 1 is port 2.
void TestPortOrigin::portListTellsTheOrigin_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("tooltip");

    // FILE and SIM stand for the port map file and the second controller's line.
    QTest::newRow("port 1, the command line's") << 0 << "Port 1: CONSOLE (from the command line)";
    QTest::newRow("port 2, the file's") << 1 << "Port 2: SIM (from FILE)";
    QTest::newRow("port 3, the file's, failing") << 2 << "Port 3: MISSING: no such device (from FILE)";
    QTest::newRow("port 4, the command line's over the file's")
        << 3 << "Port 4: MISSING: no such device (from the command line)";
}

void TestPortOrigin::portListTellsTheOrigin()
{
    QFETCH(int, index);
    QFETCH(QString, tooltip);

    // A second controller, so that port 2 leads to a working line other than the console's own.
    SimEndpoint second(ConsoleHarness::FastLine());
    QVERIFY(second.Start());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ports.conf"));
    QFile ports(file);
    QVERIFY(ports.open(QIODevice::WriteOnly));
    // The file gives port 4 the working line of the second controller. If the file won over the
    // command line, the tooltip would show that line and the link would come up.
    ports.write(QStringLiteral("2=%1\n3=%2\n4=%1\n").arg(second.SlavePath(), kMissingDevice).toUtf8());
    ports.close();

    ConsoleHarness h;
    PortMap commandLine;
    commandLine.Map(4, kMissingDevice);
    QStringList problems;
    // Set before Start, so that the console opens with these ports.
    h.Ports() = OperatorPorts(file, commandLine, problems);
    QCOMPARE(problems, QStringList());
    QVERIFY(h.Start());
    QVERIFY(h.Console().IsLinkOk());

    // Port 1 is already the chosen one after Start.
    if (index > 0)
        h.Choose(IDC_COMBO_COMMPORT, index);
    // The paths differ from run to run, so the words in the row are replaced only here.
    QCOMPARE(h.Control(IDC_COMBO_COMMPORT)->toolTip(), QString(tooltip)
                                                           .replace(QStringLiteral("CONSOLE"), h.Sim().SlavePath())
                                                           .replace(QStringLiteral("SIM"), second.SlavePath())
                                                           .replace(QStringLiteral("MISSING"), kMissingDevice)
                                                           .replace(QStringLiteral("FILE"), file));
    // Only ports 1 and 2 have a controller at the other end; choosing port 3 or 4 must leave the
    // link down.
    QCOMPARE(h.Console().IsLinkOk(), index < 2);
}

// The console has windows and controls, so this test needs the full application object.
QTEST_MAIN(TestPortOrigin)
#include "tst_portorigin.moc"
