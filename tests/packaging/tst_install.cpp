// An installation into a scratch folder, as `cmake --install` makes it: every file in its place,
// the desktop entry and the AppStream metadata valid, the icons at their sizes, the manual pages
// clean and complete, the licence and the changelog, and the same version everywhere.

#include "tests/packaging/InstalledFiles.h"

#include "resources/Resources.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray Gunzip(const QString& path)
{
    return RunTool(QStringLiteral("gzip"), {QStringLiteral("-dc"), path}).out;
}

QString Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The page as the manual shows it on a terminal of that many columns (the page's line length two
// less, as man gives it), lines in plain text.
QStringList RenderedPage(const QString& page, int columns)
{
    const ToolRun groff = RunTool(QStringLiteral("groff"),
                                  {QStringLiteral("-man"), QStringLiteral("-Tascii"),
                                   QStringLiteral("-rLL=%1n").arg(columns - 2), QStringLiteral("-P-cbou"), page});
    return QString::fromLatin1(groff.out).split(u'\n');
}

// The long options a program's --help names.
QStringList HelpOptions(const QString& program)
{
    const QString help = QString::fromLocal8Bit(RunTool(program, {QStringLiteral("--help")}).out);
    QStringList options;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("(--[a-z][a-z-]*)")).globalMatch(help);
    while (it.hasNext())
        options << it.next().captured(1);
    options.removeDuplicates();
    return options;
}

} // namespace

class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyFileAndNothingElse();
    void desktopEntryValid();
    void desktopEntryNamesWhatIsInstalled();
    void metainfoValid();
    void iconSizes_data();
    void iconSizes();
    void manualPages_data();
    void manualPages();
    void manualPagesKeepNamesWhole_data();
    void manualPagesKeepNamesWhole();
    void licence();
    void changelog();
    void oneVersionEverywhere();

private:
    QString Installed(const QString& relative) const { return m_prefix + u'/' + relative; }
    // The program's installed manual page, uncompressed into dir.
    QString UnpackedPage(const QString& program, const QTemporaryDir& dir) const;

    QTemporaryDir m_scratch;
    QString m_prefix;
};

void TestInstall::initTestCase()
{
    QVERIFY(m_scratch.isValid());
    m_prefix = m_scratch.filePath(QStringLiteral("usr"));
    const ToolRun install =
        RunTool(QStringLiteral(KORVO_CMAKE),
                {QStringLiteral("--install"), QStringLiteral(KORVO_BUILD_DIR), QStringLiteral("--prefix"), m_prefix});
    QVERIFY_TOOL(install);
}

void TestInstall::everyFileAndNothingElse()
{
    QStringList files;
    QDirIterator it(m_prefix, QDir::Files | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(m_prefix).relativeFilePath(it.next());
    files.sort();
    QCOMPARE(files, InstalledFiles());
    QVERIFY(QFileInfo(Installed(QStringLiteral("bin/korvo-console"))).isExecutable());
    QVERIFY(QFileInfo(Installed(QStringLiteral("bin/korvo-sim"))).isExecutable());
}

void TestInstall::desktopEntryValid()
{
    const ToolRun validate = RunTool(QStringLiteral("desktop-file-validate"),
                                     {Installed(QStringLiteral("share/applications/" KORVO_APP_ID ".desktop"))});
    QVERIFY_TOOL(validate);
    QCOMPARE(validate.out + validate.err, QByteArray());
}

// The entry starts the installed program and shows the installed icon; the window's class and
// the Wayland application name match it, so the desktop pairs the window with the entry.
void TestInstall::desktopEntryNamesWhatIsInstalled()
{
    QSettings entry(Installed(QStringLiteral("share/applications/" KORVO_APP_ID ".desktop")), QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    QCOMPARE(entry.value(QStringLiteral("Exec")).toString(), QStringLiteral("korvo-console"));
    QVERIFY(QFile::exists(Installed(QStringLiteral("bin/") + entry.value(QStringLiteral("TryExec")).toString())));
    QCOMPARE(entry.value(QStringLiteral("Icon")).toString(), QStringLiteral(KORVO_APP_ID));
    QCOMPARE(entry.value(QStringLiteral("StartupWMClass")).toString(), QStringLiteral(KORVO_INTERNAL_NAME));
    QCOMPARE(entry.value(QStringLiteral("Terminal")).toString(), QStringLiteral("false"));
    entry.endGroup();
    entry.beginGroup(QStringLiteral("Desktop Action simulate"));
    QCOMPARE(entry.value(QStringLiteral("Exec")).toString(), QStringLiteral("korvo-console --simulate"));
}

void TestInstall::metainfoValid()
{
    const ToolRun file = RunTool(QStringLiteral("appstreamcli"),
                                 {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                  Installed(QStringLiteral("share/metainfo/" KORVO_APP_ID ".metainfo.xml"))});
    QVERIFY_TOOL(file);
    // The metadata together with the desktop entry and icons it points to.
    const ToolRun tree = RunTool(QStringLiteral("appstreamcli"),
                                 {QStringLiteral("validate-tree"), QStringLiteral("--no-net"), m_scratch.path()});
    QVERIFY_TOOL(tree);

    const QString metainfo = Read(Installed(QStringLiteral("share/metainfo/" KORVO_APP_ID ".metainfo.xml")));
    QVERIFY(metainfo.contains(QStringLiteral("<launchable type=\"desktop-id\">" KORVO_APP_ID ".desktop</launchable>")));
    QVERIFY(metainfo.contains(QStringLiteral("screenshots/console.png</image>")));
}

void TestInstall::iconSizes_data()
{
    QTest::addColumn<int>("size");
    for (int size : {16, 32, 48, 64, 128, 256})
        QTest::newRow(qPrintable(QStringLiteral("%1 px").arg(size))) << size;
}

// Each image is the size its folder says, with transparent corners around the rounded body, and
// the window icon's image of that size.
void TestInstall::iconSizes()
{
    QFETCH(int, size);
    const QImage icon(Installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/" KORVO_APP_ID ".png").arg(size)));
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.size(), QSize(size, size));
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)), 255);
    QVERIFY(icon.colorCount() <= 16);
    const QImage windowIcon = LoadAppIcon().pixmap(QSize(size, size), 1.0).toImage();
    QCOMPARE(windowIcon.convertToFormat(QImage::Format_ARGB32), icon.convertToFormat(QImage::Format_ARGB32));
}

QString TestInstall::UnpackedPage(const QString& program, const QTemporaryDir& dir) const
{
    const QString page = dir.filePath(program + QStringLiteral(".1"));
    QFile unpacked(page);
    if (unpacked.open(QIODevice::WriteOnly))
        unpacked.write(Gunzip(Installed(QStringLiteral("share/man/man1/%1.1.gz").arg(program))));
    return page;
}

void TestInstall::manualPages_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("korvo-console") << "korvo-console";
    QTest::newRow("korvo-sim") << "korvo-sim";
}

// Each page formats without a warning, on paper and on an 80-column terminal, carries the version and documents every
// option the program's --help names.
void TestInstall::manualPages()
{
    QFETCH(QString, program);

    QTemporaryDir dir;
    const QString page = UnpackedPage(program, dir);
    const QString source = Read(page);
    QVERIFY(source.startsWith(QStringLiteral(".TH %1 1 ").arg(program.toUpper())));
    QVERIFY(source.section(u'\n', 0, 0).contains(QStringLiteral(KORVO_PRODUCT_NAME " " KORVO_FILE_VERSION)));

    const ToolRun groff =
        RunTool(QStringLiteral("groff"), {QStringLiteral("-man"), QStringLiteral("-ww"), QStringLiteral("-z"), page});
    QVERIFY_TOOL(groff);
    QCOMPARE(QString::fromLocal8Bit(groff.err), QString());
    // As man --warnings formats it for a terminal of 80 columns: no line it cannot break.
    const ToolRun terminal =
        RunTool(QStringLiteral("groff"), {QStringLiteral("-man"), QStringLiteral("-ww"), QStringLiteral("-Tutf8"),
                                          QStringLiteral("-rLL=78n"), QStringLiteral("-z"), page});
    QVERIFY_TOOL(terminal);
    QCOMPARE(QString::fromLocal8Bit(terminal.err), QString());

    const QStringList options = HelpOptions(Installed(QStringLiteral("bin/") + program));
    QVERIFY(options.contains(QStringLiteral("--help")));
    for (const QString& option : options)
        QVERIFY2(source.contains(QString(option).replace(QStringLiteral("-"), QStringLiteral("\\-"))),
                 qPrintable(option + QStringLiteral(" is not in the manual page")));
}

void TestInstall::manualPagesKeepNamesWhole_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("command"); // a command line the page gives, kept on one line
    QTest::newRow("korvo-console") << "korvo-console" << QString();
    QTest::newRow("korvo-sim") << "korvo-sim"
                               << "korvo-console --port 1=PATH";
}

// Whatever the terminal's width, no command name, option or path is broken across two lines,
// by hyphenation or at one of its own hyphens: each appears as often as in a line too long to
// break. English words may break at their hyphens.
void TestInstall::manualPagesKeepNamesWhole()
{
    QFETCH(QString, program);
    QFETCH(QString, command);

    QTemporaryDir dir;
    const QString page = UnpackedPage(program, dir);
    const QRegularExpression name(QStringLiteral("korvo-|^\\W*-|/"));
    auto names = [&](const QStringList& lines, const QMap<QString, int>& among) {
        QMap<QString, int> counts;
        for (const QString& line : lines) {
            for (const QString& word : line.split(u' ', Qt::SkipEmptyParts)) {
                if (among.isEmpty() ? name.match(word).hasMatch() : among.contains(word))
                    ++counts[word];
            }
        }
        return counts;
    };
    const QMap<QString, int> whole = names(RenderedPage(page, 1000), {});
    QVERIFY(whole.contains(QStringLiteral("--help")));
    QVERIFY(whole.contains(program));
    for (int columns = 40; columns <= 120; ++columns) {
        const QStringList lines = RenderedPage(page, columns);
        QCOMPARE(names(lines, whole), whole);
        if (!command.isEmpty()) {
            QVERIFY2(std::any_of(lines.begin(), lines.end(),
                                 [&](const QString& line) { return line.simplified().contains(command); }),
                     qPrintable(QStringLiteral("%1 columns").arg(columns)));
        }
    }
}

// GPL-3.0-or-later: the tree's LICENSE says so and carries the licence's text as Debian ships it;
// the package's copyright, in Debian's machine-readable format, points at that text, and the
// AppStream metadata names the licence by its SPDX identifier.
void TestInstall::licence()
{
    const QString gpl3 = Read(QStringLiteral("/usr/share/common-licenses/GPL-3"));
    QVERIFY(gpl3.contains(QStringLiteral("Version 3, 29 June 2007")));
    const QString licence = Read(QStringLiteral(KORVO_SOURCE_DIR "/LICENSE"));
    QVERIFY(licence.contains(QStringLiteral("SPDX-License-Identifier: " KORVO_LICENSE_SPDX "\n")));
    QVERIFY(licence.simplified().contains(
        QStringLiteral("either version 3 of the License, or (at your option) any later version.")));
    QVERIFY(licence.endsWith(gpl3));

    const QString copyright = Read(Installed(QStringLiteral("share/doc/korvo-console/copyright")));
    QVERIFY(copyright.startsWith(
        QStringLiteral("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")));
    QVERIFY(
        copyright.contains(QStringLiteral("\nFiles: *\nCopyright: 2026 Korvo Console developers\nLicense: GPL-3+\n")));
    QVERIFY(copyright.contains(QStringLiteral("\nLicense: GPL-3+\n This program is free software")));
    QVERIFY(copyright.simplified().contains(QStringLiteral("or (at your option) any later version.")));
    QVERIFY(copyright.contains(QStringLiteral("\"/usr/share/common-licenses/GPL-3\"")));

    const QString metainfo = Read(Installed(QStringLiteral("share/metainfo/" KORVO_APP_ID ".metainfo.xml")));
    QVERIFY(metainfo.contains(QStringLiteral("<project_license>" KORVO_LICENSE_SPDX "</project_license>")));
    QVERIFY(metainfo.contains(QStringLiteral("<metadata_license>FSFAP</metadata_license>")));
    QCOMPARE(QStringLiteral(KORVO_LICENSE_SPDX), QStringLiteral("GPL-3.0-or-later"));
}

// The changelog reads as a Debian changelog, with the package's name, version and maintainer.
void TestInstall::changelog()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("changelog"));
    QFile unpacked(path);
    QVERIFY(unpacked.open(QIODevice::WriteOnly));
    unpacked.write(Gunzip(Installed(QStringLiteral("share/doc/korvo-console/changelog.gz"))));
    unpacked.close();
    const ToolRun parsed = RunTool(QStringLiteral("dpkg-parsechangelog"), {QStringLiteral("-l"), path});
    QVERIFY_TOOL(parsed);
    const QString fields = QString::fromUtf8(parsed.out);
    QVERIFY(fields.contains(QStringLiteral("Source: korvo-console\n")));
    QVERIFY(fields.contains(QStringLiteral("Version: " KORVO_FILE_VERSION "\n")));
    QVERIFY(fields.contains(QStringLiteral("Maintainer: " KORVO_MAINTAINER "\n")));
    QVERIFY2(fields.contains(QStringLiteral("Date: Tue, 22 Dec 2026 12:00:00 +0000\n")), qPrintable(fields));
}

// The version information's one source reaches --version, the AppStream release and the manual
// pages alike.
void TestInstall::oneVersionEverywhere()
{
    const ToolRun version = RunTool(Installed(QStringLiteral("bin/korvo-console")), {QStringLiteral("--version")});
    QVERIFY_TOOL(version);
    const QString text = QString::fromLocal8Bit(version.out);
    QVERIFY2(text.startsWith(QStringLiteral(KORVO_PRODUCT_NAME "\nProduct version: " KORVO_PRODUCT_VERSION "\n"
                                                               "File version:    " KORVO_FILE_VERSION "\n")),
             qPrintable(text));

    const QString metainfo = Read(Installed(QStringLiteral("share/metainfo/" KORVO_APP_ID ".metainfo.xml")));
    QVERIFY(metainfo.contains(QStringLiteral("<release version=\"" KORVO_FILE_VERSION "\"")));
    QVERIFY(metainfo.contains(QStringLiteral("file version " KORVO_FILE_VERSION_TEXT)));
    QCOMPARE(QStringLiteral(KORVO_FILE_VERSION), QStringLiteral("1.0.0.1"));
}

QTEST_MAIN(TestInstall)
#include "tst_install.moc"
