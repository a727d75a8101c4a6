#include "bench/BenchConsole.h"

#include "bench/Measures.h"
#include "framework/DataExchange.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

constexpr std::chrono::milliseconds kLookEvery{5};

SimEndpointConfig PacedLine()
{
    SimEndpointConfig config;
    config.pacing = true;
    // The bench reads the line off the controller's record of it.
    config.keepTrace = true;
    return config;
}

QPoint CentreInWindow(QWidget* control)
{
    return control->mapTo(control->window(), control->rect().center());
}

} // namespace

BenchConsole::BenchConsole() : m_sim(PacedLine())
{
}

BenchConsole::~BenchConsole()
{
    // Closed as the operator closes it, so that the guardian of its line leaves in peace.
    if (m_console)
        m_console->close();
    m_console.reset();
}

bool BenchConsole::Start(QString* error, const QString& link)
{
    const qint64 before = Measure::WallNs();
    if (!m_sim.Start(error))
        return false;
    m_traceZeroNs = Measure::WallNs();
    m_startSpanNs = m_traceZeroNs - before;

    if (!link.isEmpty() && !QFile::link(m_sim.SlavePath(), link)) {
        *error = QStringLiteral("no link %1 to the simulated controller").arg(link);
        return false;
    }
    PortMap ports;
    ports.Map(1, link.isEmpty() ? m_sim.SlavePath() : link);
    m_console = std::make_unique<CKorvoRS232CControlDlg>();
    // A field the bench typed wrong says so on the terminal instead of in a modal box.
    m_console->SetValidationReporter(
        [](QWidget*, const QString& message) { std::fprintf(stderr, "%s\n", qPrintable(message)); });
    m_console->UsePortMap(ports);
    m_console->UseLineGuardian(QStringLiteral(KORVO_GUARDIAN_PROGRAM));
    if (!m_console->Create() || !QTest::qWaitFor([this] { return m_console->IsReady(); }) || !m_console->IsLinkOk()) {
        *error = QStringLiteral("the console did not come up on the simulated controller");
        return false;
    }
    if (!m_console->Comm().Guardian().IsRunning()) {
        *error = QStringLiteral("the guardian of the console's line did not start");
        return false;
    }
    return true;
}

LineReading BenchConsole::Line()
{
    return ReadLine(m_sim.Trace().Entries());
}

void BenchConsole::ClearLine()
{
    m_sim.Trace().Clear();
}

void BenchConsole::Click(int id)
{
    QTest::mouseClick(m_console->GetDlgItemAs<QAbstractButton>(id), Qt::LeftButton);
}

void BenchConsole::Type(int id, const QString& text)
{
    auto* edit = m_console->GetDlgItemAs<QLineEdit>(id);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

void BenchConsole::Choose(int listId, int index)
{
    auto* list = m_console->GetDlgItemAs<QComboBox>(listId);
    // What the list's popup does when the operator picks an item.
    list->setCurrentIndex(index);
    emit list->activated(index);
}

void BenchConsole::Press(int id)
{
    QTest::mousePress(m_console->windowHandle(), Qt::LeftButton, {}, CentreInWindow(m_console->GetDlgItem(id)));
}

void BenchConsole::Release(int id)
{
    QTest::mouseRelease(m_console->windowHandle(), Qt::LeftButton, {}, CentreInWindow(m_console->GetDlgItem(id)));
}

bool BenchConsole::Settle(const std::function<bool()>& done, int patienceMs)
{
    if (done())
        return true;
    // A real event loop, not QTest::qWaitFor, which sleeps between its rounds and so would hold
    // back whatever the console is to handle meanwhile.
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.exit(0);
    });
    QTimer::singleShot(patienceMs, &loop, [&] { loop.exit(1); });
    look.start(kLookEvery);
    return loop.exec() == 0;
}
