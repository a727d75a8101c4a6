/*
 * Builds the line from the controller's end upwards: the simulated controller starts first, then
 * whatever is to stand between is set up and port 1 mapped to it, and the console is made last.
 * Create() returns false at the first step that fails. It reads the settings given through the Use
 * methods, so those calls belong before it.
 */
#include "tests/console/ConsoleHarness.h"

#include "tests/link/TcpRelay.h"

#include <QFile>

ConsoleHarness::ConsoleHarness(SimEndpointConfig config) : m_sim(config)
{
}

ConsoleHarness::~ConsoleHarness()
{
    // The members here are destroyed before the base class's console, so the console has to go
    // now, while the controller and port map still exist.
    DestroyConsole();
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
    if (!m_portLink.isEmpty()) {
        // QFile::link() does not replace an existing file, so a link left from an earlier start
        // must go first.
        QFile::remove(m_portLink);
        if (!QFile::link(m_sim.SlavePath(), m_portLink)) {
            qWarning("the link %s to the controller's line could not be made", qPrintable(m_portLink));
            return false;
        }
        m_ports.Map(1, m_portLink);
    }
    if (m_server) {
        if (!m_server->Start(m_sim.SlavePath()))
            return false;
        m_ports.Map(1, m_server->Address());
    }
    if (m_beforeConsole && !m_beforeConsole(m_sim.SlavePath()))
        return false;
    // The controller's own line is only the fallback: a mapping made through Ports(), the link,
    // the server or the hook is kept.
    if (m_ports.DeviceFor(1) == PortMap::DefaultDevice(1))
        m_ports.Map(1, m_sim.SlavePath());
    return CreateConsole([this](CKorvoRS232CControlDlg& console) {
        console.UsePortMap(m_ports);
        console.UseClock(m_clock);
        if (!m_guardian.isEmpty())
            console.UseLineGuardian(m_guardian);
        if (!m_axisSettingsFile.isEmpty())
            console.UseAxisSettingsFile(m_axisSettingsFile);
        CMSComm& comm = CKorvoRS232CControlDlg::LineOperations(console).Comm();
        if (!m_sysfsRoot.isEmpty())
            comm.SetSysfsRoot(m_sysfsRoot);
        if (m_serialInfoCall)
            comm.UseSerialInfoCall(m_serialInfoCall);
    });
}

bool ConsoleHarness::Start()
{
    return Create() && AwaitOpeningRefresh();
}

QString ConsoleHarness::Sent()
{
    return QString::fromLatin1(m_sim.Trace().HostBytes());
}

void ConsoleHarness::ClearLine()
{
    m_sim.Trace().Clear();
}
