#include "tests/console/ConsoleHarness.h"

#include "framework/DataExchange.h"
#include "resources/resource.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

ConsoleHarness::ConsoleHarness(SimEndpointConfig config) : m_sim(config)
{
}

ConsoleHarness::~ConsoleHarness()
{
    m_console.reset();
}

SimEndpointConfig ConsoleHarness::FastLine()
{
    SimEndpointConfig config;
    config.pacing = false;
    config.keepTrace = true;
    return config;
}

bool ConsoleHarness::Create()
{
    QString error;
    if (!m_sim.Start(&error)) {
        qWarning("simulated controller: %s", qPrintable(error));
        return false;
    }
    if (m_ports.DeviceFor(1) == PortMap::DefaultDevice(1))
        m_ports.Map(1, m_sim.SlavePath());
    m_console = std::make_unique<CKorvoRS232CControlDlg>();
    m_console->SetValidationReporter([this](QWidget*, const QString& message) { m_reports << message; });
    m_console->UsePortMap(m_ports);
    m_console->UseClock(m_clock);
    if (!m_guardian.isEmpty())
        m_console->UseLineGuardian(m_guardian);
    CMSComm& comm = CKorvoRS232CControlDlg::LineOperations(*m_console).Comm();
    if (!m_sysfsRoot.isEmpty())
        comm.SetSysfsRoot(m_sysfsRoot);
    if (m_serialInfoCall)
        comm.UseSerialInfoCall(m_serialInfoCall);
    return m_console->Create();
}

bool ConsoleHarness::Start()
{
    // A controller that does not answer keeps the opening refresh for three acknowledgement
    // windows; the suite's time-out catches one that never ends.
    constexpr int kOpeningPatienceMs = 60000;
    return Create() && QTest::qWaitFor([this] { return m_console->IsReady(); }, kOpeningPatienceMs);
}

QString ConsoleHarness::Sent()
{
    return QString::fromLatin1(m_sim.Trace().HostBytes());
}

void ConsoleHarness::ClearLine()
{
    m_sim.Trace().Clear();
}

QWidget* ConsoleHarness::Control(int id) const
{
    return m_console->GetDlgItem(id);
}

QString ConsoleHarness::Text(int id) const
{
    return m_console->GetDlgItemText(id);
}

QString ConsoleHarness::Status() const
{
    return Text(IDC_EDIT_STATUS);
}

QString ConsoleHarness::Position() const
{
    return Text(IDC_EDIT_POSITION);
}

bool ConsoleHarness::Enabled(int id) const
{
    return m_console->IsDlgItemEnabled(id);
}

void ConsoleHarness::Type(int id, const QString& text)
{
    auto* edit = qobject_cast<QLineEdit*>(Control(id));
    Q_ASSERT(edit);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

void ConsoleHarness::Click(int id)
{
    auto* button = qobject_cast<QAbstractButton*>(Control(id));
    Q_ASSERT(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

void ConsoleHarness::Choose(int listId, int index)
{
    auto* list = qobject_cast<QComboBox*>(Control(listId));
    Q_ASSERT(list && index >= 0 && index < list->count());
    // What the list's popup does when the operator picks an item.
    list->setCurrentIndex(index);
    emit list->activated(index);
}

static QPoint CentreInWindow(QWidget* control)
{
    return control->mapTo(control->window(), control->rect().center());
}

void ConsoleHarness::PressJog(int id)
{
    QTest::mousePress(m_console->windowHandle(), Qt::LeftButton, {}, CentreInWindow(Control(id)));
}

void ConsoleHarness::ReleaseJog(int id, QPoint windowPos)
{
    const QPoint at = windowPos == QPoint(-1, -1) ? CentreInWindow(Control(id)) : windowPos;
    QTest::mouseRelease(m_console->windowHandle(), Qt::LeftButton, {}, at);
}

QStringList ConsoleHarness::TakeReports()
{
    QStringList reports = m_reports;
    m_reports.clear();
    return reports;
}
