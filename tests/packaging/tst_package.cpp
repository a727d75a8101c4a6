// The Debian package, built by CPack from the built tree: its control data, its files, and the
// console it unpacks to, which runs.

#include "tests/packaging/InstalledFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

class TestPackage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void controlData_data();
    void controlData();
    void dependenciesFromTheLibraries();
    void fileList();
    void lintianFindsNothing();
    void unpackedConsoleRuns();
    void unpackedSimulatorRuns();

private:
    QString Field(const QString& name) const;

    QTemporaryDir m_scratch;
    QString m_package;
    QString m_root;
};

void TestPackage::initTestCase()
{
    QVERIFY(m_scratch.isValid());
    const QString output = m_scratch.filePath(QStringLiteral("package"));
    const ToolRun cpack = RunTool(QStringLiteral(KORVO_CPACK),
                                  {QStringLiteral("--config"), QStringLiteral(KORVO_BUILD_DIR "/CPackConfig.cmake"),
                                   QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), output});
    QVERIFY_TOOL(cpack);
    const QStringList debs = QDir(output).entryList({QStringLiteral("*.deb")}, QDir::Files);
    QCOMPARE(debs.size(), 1);
    m_package = QDir(output).filePath(debs.first());

    m_root = m_scratch.filePath(QStringLiteral("root"));
    const ToolRun unpack = RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_package, m_root});
    QVERIFY_TOOL(unpack);
}

QString TestPackage::Field(const QString& name) const
{
    return QString::fromUtf8(RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_package, name}).out)
        .trimmed();
}

void TestPackage::controlData_data()
{
    const QString architecture =
        QString::fromUtf8(RunTool(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}).out).trimmed();

    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("Package") << "Package"
                             << "korvo-console";
    QTest::newRow("Version") << "Version" << KORVO_FILE_VERSION;
    QTest::newRow("Architecture") << "Architecture" << architecture;
    QTest::newRow("Section") << "Section"
                             << "electronics";
    QTest::newRow("Maintainer") << "Maintainer" << KORVO_MAINTAINER;
    // Debian's Qt runs natively on a Wayland desktop with its Wayland platform plugin.
    QTest::newRow("Recommends") << "Recommends"
                                << "qt6-wayland";
}

void TestPackage::controlData()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QCOMPARE(Field(field), value);
}

// dpkg-shlibdeps named a package for every library the programs link, with a version. (Debian's
// libqt6gui6 carries the display's platform plugins itself.)
void TestPackage::dependenciesFromTheLibraries()
{
    const QStringList depends = Field(QStringLiteral("Depends")).split(QStringLiteral(", "));
    for (const char* package :
         {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6serialport6", "libc6", "libstdc++6"}) {
        const QRegularExpression versioned(
            QStringLiteral("^%1 \\(>= [0-9][^)]*\\)$").arg(QRegularExpression::escape(QLatin1String(package))));
        QVERIFY2(std::any_of(depends.begin(), depends.end(),
                             [&](const QString& d) { return versioned.match(d).hasMatch(); }),
                 qPrintable(QStringLiteral("%1 not in %2").arg(QLatin1String(package), depends.join(u','))));
    }
    QVERIFY(Field(QStringLiteral("Description")).startsWith(QStringLiteral(KORVO_SUMMARY "\n")));
}

void TestPackage::fileList()
{
    const ToolRun contents = RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), m_package});
    QVERIFY_TOOL(contents);
    QStringList files;
    for (const QString& line : QString::fromUtf8(contents.out).split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u'-'))
            files << line.section(u' ', -1).remove(QRegularExpression(QStringLiteral("^\\./usr/")));
    }
    files.sort();
    QCOMPARE(files, InstalledFiles());
}

// Debian's own checks of a package find neither an error nor a warning, and the binaries carry
// Debian's hardening. The one note left is the compiler's .comment section in the binaries; a tree
// built without the hardening flags (the sanitizers', the fuzzers', a debug build) is noted for
// that too.
void TestPackage::lintianFindsNothing()
{
    const ToolRun lintian =
        RunTool(QStringLiteral("lintian"), {QStringLiteral("--fail-on"), QStringLiteral("error,warning"),
                                            QStringLiteral("--display-info"), m_package});
    QVERIFY_TOOL(lintian);
    QStringList noted{QStringLiteral("binary-has-unneeded-section")};
    if (!KORVO_HARDENED)
        noted << QStringLiteral("hardening-no-bindnow") << QStringLiteral("hardening-no-fortify-functions");
    const QStringList tags = QString::fromUtf8(lintian.out).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& tag : tags) {
        QVERIFY2(tag.startsWith(QStringLiteral("I: korvo-console: ")) && noted.contains(tag.section(u' ', 2, 2)),
                 qPrintable(tags.join(u'\n')));
    }
}

void TestPackage::unpackedConsoleRuns()
{
    const ToolRun version = RunTool(m_root + QStringLiteral("/usr/bin/korvo-console"), {QStringLiteral("--version")});
    QVERIFY_TOOL(version);
    QVERIFY2(version.out.startsWith(KORVO_PRODUCT_NAME "\nProduct version: " KORVO_PRODUCT_VERSION "\n"),
             version.out.constData());
}

void TestPackage::unpackedSimulatorRuns()
{
    const ToolRun help = RunTool(m_root + QStringLiteral("/usr/bin/korvo-sim"), {QStringLiteral("--help")});
    QVERIFY_TOOL(help);
    QVERIFY(help.out.contains("--no-pacing"));
}

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
