// The facts that the prose around the programs repeats, held to the constants they come from: the
// axes (resources/Axes.cmake), the dead-man's lease (plain/GuardianProtocol.h), the guardian's
// limit for its stop (guardian/AxisStop.h) and a serial server's connection times
// (link/line/TcpDevice.h). The axes and the lease reach the manual pages, the AppStream text and
// --help configured; the README, the operator's guide and the benchmark's recorded figures are
// written by hand.

#include "guardian/AxisStop.h"
#include "link/line/TcpDevice.h"
#include "plain/GuardianProtocol.h"
#include "resources/axes.h"
#include "resources/version.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

// A text as it reads: roff's "\-" a hyphen, every run of white space one space.
QString Prose(QString text)
{
    text.replace(QLatin1String("\\-"), QLatin1String("-"));
    return text.simplified();
}

QString Document(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? Prose(QString::fromUtf8(file.readAll())) : QString();
}

QString Help(const QString& program)
{
    QProcess process;
    process.start(program, {QStringLiteral("--help")});
    if (!process.waitForFinished(10000))
        return {};
    return Prose(QString::fromLocal8Bit(process.readAllStandardOutput()));
}

// The places where the prose states a fact: where it lies, and what it says there.
struct Source {
    const char* name;
    QString (*read)();
};

const Source kSources[] = {
    {"README", [] { return Document(QStringLiteral(KORVO_README)); }},
    {"operator's guide", [] { return Document(QStringLiteral(KORVO_OPERATORS_GUIDE)); }},
    {"benchmark", [] { return Document(QStringLiteral(KORVO_BENCHMARK)); }},
    {"korvo-console.1", [] { return Document(QStringLiteral(KORVO_CONSOLE_MANUAL)); }},
    {"korvo-sim.1", [] { return Document(QStringLiteral(KORVO_SIM_MANUAL)); }},
    {"AppStream", [] { return Document(QStringLiteral(KORVO_METAINFO)); }},
    {"korvo-console --help", [] { return Help(QStringLiteral(KORVO_CONSOLE_PROGRAM)); }},
    {"korvo-sim --help", [] { return Help(QStringLiteral(KORVO_SIM_PROGRAM)); }},
};

QString Text(const QString& source)
{
    for (const Source& s : kSources) {
        if (source == QLatin1String(s.name))
            return s.read();
    }
    return {};
}

QString Ms(std::chrono::milliseconds time)
{
    return QString::number(time.count()) + QStringLiteral(" ms");
}

// A time in whole seconds or, should it have a fraction, in seconds with it: "3", "2.5".
QString Seconds(std::chrono::milliseconds time)
{
    return QString::number(std::chrono::duration<double>(time).count());
}

// The axes as a choice in prose: "X or Y", "X, Y or Z".
QString AxisChoice()
{
    QString choice;
    for (int i = 0; i < KorvoAxes::kCount; ++i) {
        if (i > 0)
            choice += i == KorvoAxes::kCount - 1 ? QStringLiteral(" or ") : QStringLiteral(", ");
        choice += QLatin1Char(KorvoAxes::kLetters[i]);
    }
    return choice;
}

} // namespace

class TestProseFacts : public QObject
{
    Q_OBJECT

private slots:
    void factStated_data();
    void factStated();
    void axisCountIsTheAxes_data();
    void axisCountIsTheAxes();
};

void TestProseFacts::factStated_data()
{
    using GuardianProtocol::kLeaseRenewal;
    using GuardianProtocol::kLeaseTime;
    const QString count = QLatin1String(KorvoAxes::kCountWord);
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("fact");
    const std::pair<const char*, QString> facts[] = {
        {"README", QStringLiteral("the Korvo controller, a %1-axis pulse motion controller").arg(count)},
        {"README", QStringLiteral("**Axis** chooses %1.").arg(AxisChoice())},
        {"operator's guide",
         QStringLiteral("every %1 that the thread which handles your release and STOP").arg(Ms(kLeaseRenewal))},
        {"operator's guide", QStringLiteral("%1 (the console stopped with SIGSTOP").arg(Ms(kLeaseTime))},
        {"operator's guide", QStringLiteral("(no renewal of its lease for %1)").arg(Ms(kLeaseTime))},
        {"operator's guide", QStringLiteral("leaves a question unanswered for %1").arg(Ms(kLeaseTime))},
        {"operator's guide", QStringLiteral("simulated Korvo controller on a pseudo-terminal: %1 axes").arg(count)},
        {"operator's guide", QStringLiteral("it gives up after %1 s").arg(kStopLimit.count())},
        // The recorded figures hold for the lease they were measured with: a new lease is a new run.
        {"benchmark", QStringLiteral("recorded with the dead-man's lease at %1 and its renewal every %2")
                          .arg(Ms(kLeaseTime), Ms(kLeaseRenewal))},
        {"korvo-console.1", QStringLiteral("the Korvo %1-axis pulse motion controller").arg(count)},
        {"korvo-console.1", QStringLiteral("its thread blocked for %1)").arg(Ms(kLeaseTime))},
        {"korvo-console.1", QStringLiteral("gives up after %1 seconds,").arg(kStopLimit.count())},
        {"operator's guide",
         QStringLiteral("connects within %1 s, or says why not").arg(Seconds(CTcpDevice::kConnectTimeout))},
        {"operator's guide", QStringLiteral("did not answer within %1 s\", \"unknown host ...\"")
                                 .arg(Seconds(CTcpDevice::kConnectTimeout))},
        {"operator's guide", QStringLiteral("a quiet connection is probed after %1 s, then every %2 s,")
                                 .arg(CTcpDevice::kKeepAliveIdle.count())
                                 .arg(CTcpDevice::kKeepAliveInterval.count())},
        {"operator's guide",
         QStringLiteral("given up after %1 unanswered probes, or after %2 s with bytes unacknowledged")
             .arg(CTcpDevice::kKeepAliveProbes)
             .arg(Seconds(CTcpDevice::kUserTimeout))},
        {"operator's guide",
         QStringLiteral("waits for a quiet line %1 longer than on a serial device").arg(Ms(CTcpDevice::kServerHolds))},
        {"korvo-console.1", QStringLiteral("connects to it within %1 s,").arg(Seconds(CTcpDevice::kConnectTimeout))},
        {"korvo-sim.1", QStringLiteral("simulated Korvo %1-axis pulse motion controller").arg(count)},
        {"korvo-sim.1", QStringLiteral("moves its %1 axes").arg(count)},
        {"AppStream", QStringLiteral("the Korvo controller, a %1-axis pulse motion controller").arg(count)},
        {"korvo-console --help", QStringLiteral("the Korvo %1-axis pulse motion controller").arg(count)},
        {"korvo-sim --help", QStringLiteral("Simulated Korvo %1-axis controller").arg(count)},
    };
    for (const auto& [source, fact] : facts)
        QTest::addRow("%s: %s", source, qPrintable(fact)) << QString::fromLatin1(source) << fact;
}

// Each place states the fact as the constants have it.
void TestProseFacts::factStated()
{
    QFETCH(QString, source);
    QFETCH(QString, fact);
    const QString text = Text(source);
    QVERIFY2(!text.isEmpty(), qPrintable(source + QStringLiteral(" could not be read")));
    QVERIFY2(text.contains(fact), qPrintable(source + QStringLiteral(" does not say \"") + fact + QLatin1Char('"')));
}

void TestProseFacts::axisCountIsTheAxes_data()
{
    QTest::addColumn<QString>("source");
    for (const Source& source : kSources)
        QTest::newRow(source.name) << QString::fromLatin1(source.name);
}

// No place counts the axes otherwise, anywhere: "two-axis" left behind after a third axis.
void TestProseFacts::axisCountIsTheAxes()
{
    QFETCH(QString, source);
    static const QRegularExpression counted(
        QStringLiteral("\\b(one|two|three|four|five|six|seven|eight|nine)[- ]ax[ie]s\\b"),
        QRegularExpression::CaseInsensitiveOption);
    const QString text = Text(source);
    QVERIFY2(!text.isEmpty(), qPrintable(source + QStringLiteral(" could not be read")));
    for (QRegularExpressionMatchIterator it = counted.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QVERIFY2(match.captured(1).compare(QLatin1String(KorvoAxes::kCountWord), Qt::CaseInsensitive) == 0,
                 qPrintable(source + QStringLiteral(" says \"") + match.captured(0) + QStringLiteral("\" of ")
                            + QString::number(KorvoAxes::kCount) + QStringLiteral(" axes")));
    }
}

QTEST_GUILESS_MAIN(TestProseFacts)
#include "tst_prose_facts.moc"
