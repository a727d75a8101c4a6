// The pages an operator and a maintainer read (the README and docs/) link to each other by
// relative links, as a forge shows them: each link leads to a file that is there and, with a
// #fragment, to a heading of that page. The README is the short page: every section of the
// operator's guide is one link away from it.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

namespace {

QString SourceDir()
{
    return QStringLiteral(KORVO_SOURCE_DIR);
}

QStringList Pages()
{
    QStringList pages{QStringLiteral("README.md")};
    const QDir docs(SourceDir() + QStringLiteral("/docs"));
    for (const QString& name : docs.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name))
        pages << QStringLiteral("docs/") + name;
    return pages;
}

QStringList Lines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

// A line indented four spaces or more is code on a forge: neither a heading nor a link there.
bool IsCode(const QString& line)
{
    return line.startsWith(QLatin1String("    "));
}

// The fragment a forge gives a heading: its words in lower case, joined by hyphens, the marks
// taken out ("## When the adapter is pulled out, and put back" is
// #when-the-adapter-is-pulled-out-and-put-back); a second heading of the same words takes -1.
QStringList Anchors(const QStringList& lines)
{
    static const QRegularExpression heading(QStringLiteral("^#{1,6}\\s+(.*)$"));
    static const QRegularExpression marks(QStringLiteral("[^\\w\\- ]"), QRegularExpression::UseUnicodePropertiesOption);
    QStringList anchors;
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = heading.match(line);
        if (!match.hasMatch())
            continue;
        QString anchor =
            match.captured(1).trimmed().toLower().remove(marks).replace(QLatin1Char(' '), QLatin1Char('-'));
        const QString base = anchor;
        for (int n = 1; anchors.contains(anchor); ++n)
            anchor = base + QLatin1Char('-') + QString::number(n);
        anchors << anchor;
    }
    return anchors;
}

// The relative links of a page, as written: "docs/operators-guide.md#installing", "#quick-start".
QStringList RelativeLinks(const QStringList& lines)
{
    static const QRegularExpression link(QStringLiteral("\\]\\(([^)\\s]+)\\)"));
    static const QRegularExpression scheme(QStringLiteral("^[a-z][a-z0-9+.-]*:"));
    QStringList links;
    for (const QString& line : lines) {
        if (IsCode(line))
            continue;
        for (QRegularExpressionMatchIterator it = link.globalMatch(line); it.hasNext();) {
            const QString target = it.next().captured(1);
            if (!scheme.match(target).hasMatch())
                links << target;
        }
    }
    return links;
}

} // namespace

class TestDocLinks : public QObject
{
    Q_OBJECT

private slots:
    void linkLeadsSomewhere_data();
    void linkLeadsSomewhere();
    void readmeLinksEveryGuideSection();
};

void TestDocLinks::linkLeadsSomewhere_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("target");
    const QStringList pages = Pages();
    QVERIFY(pages.contains(QStringLiteral("docs/operators-guide.md")));
    for (const QString& page : pages) {
        const QStringList lines = Lines(SourceDir() + QLatin1Char('/') + page);
        QVERIFY2(!lines.isEmpty(), qPrintable(page));
        for (const QString& target : RelativeLinks(lines))
            QTest::addRow("%s: %s", qPrintable(page), qPrintable(target)) << page << target;
    }
}

void TestDocLinks::linkLeadsSomewhere()
{
    QFETCH(QString, page);
    QFETCH(QString, target);
    const QString file = target.section(QLatin1Char('#'), 0, 0);
    const QString fragment = target.section(QLatin1Char('#'), 1);
    const QString pagePath = SourceDir() + QLatin1Char('/') + page;
    const QString targetPath = file.isEmpty() ? pagePath : QFileInfo(pagePath).absoluteDir().absoluteFilePath(file);
    QVERIFY2(QFileInfo::exists(targetPath), qPrintable(targetPath + QStringLiteral(" is not there")));
    if (fragment.isEmpty())
        return;
    const QStringList anchors = Anchors(Lines(targetPath));
    QVERIFY2(anchors.contains(fragment),
             qPrintable(QStringLiteral("no heading #") + fragment + QStringLiteral(" in ") + targetPath));
}

void TestDocLinks::readmeLinksEveryGuideSection()
{
    const QStringList readmeLinks = RelativeLinks(Lines(SourceDir() + QStringLiteral("/README.md")));
    const QStringList guide = Lines(SourceDir() + QStringLiteral("/docs/operators-guide.md"));
    const QStringList anchors = Anchors(guide);
    const QStringList headings = guide.filter(QRegularExpression(QStringLiteral("^#{1,6}\\s")));
    QCOMPARE(headings.size(), anchors.size());
    int sections = 0;
    for (qsizetype i = 0; i < headings.size(); ++i) {
        if (!headings[i].startsWith(QLatin1String("## ")))
            continue;
        ++sections;
        const QString link = QStringLiteral("docs/operators-guide.md#") + anchors[i];
        QVERIFY2(readmeLinks.contains(link), qPrintable(QStringLiteral("the README does not link to ") + link));
    }
    QVERIFY(sections > 0);
}

QTEST_GUILESS_MAIN(TestDocLinks)
#include "tst_doc_links.moc"
