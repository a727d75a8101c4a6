#pragma once

#include "console/KorvoRS232CControlDlg.h"
#include "resources/resource.h"
#include "sim/SimEndpoint.h"

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

// The controls the enabling rule switches together; the pulse edit follows them in step mode only.
inline const QList<int> kOperatingControls{
    IDC_BUTTON_PLUS,        IDC_BUTTON_MINUS,     IDC_BUTTON_STOP, IDC_EDIT_INITIAL_SPEED, IDC_EDIT_ACCELERATION,
    IDC_EDIT_DRIVING_SPEED, IDC_RADIO_CONTINUOUS, IDC_RADIO_STEP,  IDC_RADIO_ORIGIN,       IDC_BUTTON_POSITION_SETTING};

// Controls that stay usable whatever became of the line.
inline const QList<int> kAlwaysUsable{IDOK, IDCANCEL, IDC_COMBO_COMMPORT, IDC_COMBO_AXIS};

// The real console, offscreen, on port 1 mapped to a simulated controller on a pseudo-terminal,
// as the operator would drive it: mouse on the jog buttons through the window, clicks, typing,
// list choices. Validation failures are recorded instead of shown in a modal box.
class ConsoleHarness
{
public:
    explicit ConsoleHarness(SimEndpointConfig config = FastLine());
    ~ConsoleHarness();

    // An unpaced line whose every byte is kept, for Sent() and the trace.
    static SimEndpointConfig FastLine();

    // Starts the controller, initialises the console on it and shows it (Create); Start then
    // waits until the console is on the screen with its opening refresh done. Port 1 can be
    // mapped elsewhere first with Ports(), the transport's clock replaced with UseClock() and a
    // guardian given with UseGuardian().
    bool Create();
    bool Start();
    PortMap& Ports() { return m_ports; }
    void UseClock(const CWholeSecondClock* clock) { m_clock = clock; }
    // The guardian program started beside every line the console opens; none unless given.
    void UseGuardian(const QString& program) { m_guardian = program; }
    // The console reads what the system tells of its devices from this tree instead of /sys.
    void UseSysfs(const QString& root) { m_sysfsRoot = root; }
    // The console asks this stand-in for a driver about the line's serial settings.
    void UseSerialInfoCall(CSerialDevice::SerialInfoCall call) { m_serialInfoCall = call; }

    CKorvoRS232CControlDlg& Console() { return *m_console; }
    SimEndpoint& Sim() { return m_sim; }

    // What the console has sent since the start or the last ClearLine(), as text ("X\r%X\r").
    QString Sent();
    void ClearLine();

    QString Text(int id) const;
    QString Status() const;
    QString Position() const;
    bool Enabled(int id) const;
    QWidget* Control(int id) const;

    void Type(int id, const QString& text);
    void Click(int id);
    // Chooses an item of a drop-down list as the operator does in its popup.
    void Choose(int listId, int index);
    void PressJog(int id);
    void ReleaseJog(int id, QPoint windowPos = QPoint(-1, -1));

    QStringList TakeReports();
    const QStringList& Reports() const { return m_reports; }

private:
    SimEndpoint m_sim;
    PortMap m_ports;
    const CWholeSecondClock* m_clock = nullptr;
    QString m_guardian;
    QString m_sysfsRoot;
    CSerialDevice::SerialInfoCall m_serialInfoCall = nullptr;
    std::unique_ptr<CKorvoRS232CControlDlg> m_console;
    QStringList m_reports;
};
