// The manual page and the operator's guide list the simulated faults the table of sim/SimFaultOptions
// holds: every option with its argument, in the table's order, and nothing else.

#include "sim/SimFaultOptions.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QtTest>

namespace {

QStringList Lines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

// A fault's option and its argument as a document writes them: "--ack-delay ms".
QString Usage(const char* option, const QString& argument)
{
    QString usage = QStringLiteral("--") + QLatin1String(option);
    if (!argument.isEmpty())
        usage += QLatin1Char(' ') + argument;
    return usage;
}

QString Usage(const SimFaultOption& fault)
{
    return Usage(fault.name, fault.ArgumentName());
}

// roff's text as it reads: "\-" is a hyphen, quotes only hold words together.
QString Unescaped(QString roff)
{
    roff.replace(QLatin1String("\\-"), QLatin1String("-"));
    roff.remove(QLatin1Char('"'));
    return roff.simplified();
}

// The FAULTS section of the manual page: each tagged paragraph's tag (".BI \-\-ack\-delay " ms""
// as "--ack-delay ms") and its text.
QList<QPair<QString, QString>> ManualFaults(const QStringList& page)
{
    QList<QPair<QString, QString>> faults;
    bool inFaults = false;
    bool tagNext = false;
    for (const QString& line : page) {
        if (line.startsWith(QLatin1String(".SH "))) {
            inFaults = line == QLatin1String(".SH FAULTS");
            continue;
        }
        if (!inFaults)
            continue;
        if (line == QLatin1String(".TP")) {
            tagNext = true;
        } else if (tagNext) {
            static const QRegularExpression font(QStringLiteral("^\\.(B|BI|BR|I|IR)\\s+"));
            faults.append({Unescaped(QString(line).remove(font)), QString()});
            tagNext = false;
        } else if (line.startsWith(QLatin1Char('.'))) {
            break; // the tagged paragraphs are over
        } else if (!faults.isEmpty()) {
            QString& text = faults.last().second;
            text = Unescaped(text + QLatin1Char(' ') + line);
        }
    }
    return faults;
}

// The first column of the operator's guide's fault table, its code marks taken off.
QStringList GuideUsages(const QStringList& guide)
{
    QStringList usages;
    // The heading row, matched as a whole line.
    int row = guide.indexOf(QRegularExpression(QStringLiteral("\\| Option \\| The controller.*")));
    if (row < 0)
        return usages;
    // The rows start below the heading and the line under it.
    for (row += 2; row < guide.size() && guide[row].startsWith(QLatin1Char('|')); ++row)
        usages << guide[row].section(QLatin1Char('|'), 1, 1).remove(QLatin1Char('`')).simplified();
    return usages;
}

} // namespace

class TestSimFaultDocs : public QObject
{
    Q_OBJECT

private slots:
    void manualPageListsEveryFault();
    void manualPageSaysWhatHelpSays_data();
    void manualPageSaysWhatHelpSays();
    void guideListsEveryFault();
};

void TestSimFaultDocs::manualPageListsEveryFault()
{
    const QStringList page = Lines(QStringLiteral(KORVO_SIM_MANUAL));
    QVERIFY2(!page.isEmpty(), KORVO_SIM_MANUAL);
    QStringList usages;
    for (const auto& [tag, text] : ManualFaults(page))
        usages << tag;
    QStringList faults;
    for (const SimFaultOption& fault : SimFaultOptions())
        faults << Usage(fault);
    QCOMPARE(usages, faults);
}

void TestSimFaultDocs::manualPageSaysWhatHelpSays_data()
{
    QTest::addColumn<QString>("usage");
    QTest::addColumn<QString>("help");
    for (const SimFaultOption& fault : SimFaultOptions())
        QTest::newRow(fault.name) << Usage(fault) << QString::fromLatin1(fault.help);
}

// The manual page's paragraph of each fault is the table's help text, which --help shows.
void TestSimFaultDocs::manualPageSaysWhatHelpSays()
{
    QFETCH(QString, usage);
    QFETCH(QString, help);

    QMap<QString, QString> textOf;
    for (const auto& [tag, text] : ManualFaults(Lines(QStringLiteral(KORVO_SIM_MANUAL))))
        textOf.insert(tag, text);
    QVERIFY2(textOf.contains(usage), qPrintable(usage));
    QCOMPARE(textOf.value(usage), help);
}

void TestSimFaultDocs::guideListsEveryFault()
{
    const QStringList guide = Lines(QStringLiteral(KORVO_OPERATORS_GUIDE));
    QVERIFY2(!guide.isEmpty(), KORVO_OPERATORS_GUIDE);
    // The guide writes an argument in capitals, as it does every argument of a command line.
    QStringList faults;
    for (const SimFaultOption& fault : SimFaultOptions())
        faults << Usage(fault.name, fault.ArgumentName().toUpper());
    QCOMPARE(GuideUsages(guide), faults);
}

QTEST_GUILESS_MAIN(TestSimFaultDocs)
#include "tst_sim_fault_docs.moc"
