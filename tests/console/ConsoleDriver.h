#pragma once

#include "console/KorvoRS232CControlDlg.h"
#include "resources/resource.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

// The controls the enabling rule switches together; the pulse edit follows them in step mode only.
inline const QList<int> kOperatingControls{
    IDC_BUTTON_PLUS,         IDC_BUTTON_MINUS,     IDC_BUTTON_STOP, IDC_EDIT_INITIAL_SPEED, IDC_EDIT_ACCELERATION,
    IDC_EDIT_DRIVING_SPEED,  IDC_RADIO_CONTINUOUS, IDC_RADIO_STEP,  IDC_RADIO_ORIGIN,       IDC_BUTTON_POSITION_SETTING,
    IDC_BUTTON_AXIS_SETTINGS};

// Controls that stay usable whatever became of the line.
inline const QList<int> kAlwaysUsable{IDOK, IDCANCEL, IDC_COMBO_COMMPORT, IDC_COMBO_AXIS};

// The real console, offscreen, as the operator would drive it: mouse on the jog buttons through
// the window, clicks, typing, list choices. Validation failures are recorded instead of shown in
// a modal box. What stands at the other end of its line is the harness's to choose.
class ConsoleDriver
{
public:
    CKorvoRS232CControlDlg& Console() { return *m_console; }

    QString Text(int id) const;
    QString Status() const;
    QString Position() const;
    // What the position field says of its number (its tooltip), with every time of day in it
    // written hh:mm:ss; empty unless its accessible description says the same and the number is
    // in italics exactly while it is not current.
    QString PositionStanding() const;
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

protected:
    ConsoleDriver();
    ~ConsoleDriver();
    ConsoleDriver(const ConsoleDriver&) = delete;
    ConsoleDriver& operator=(const ConsoleDriver&) = delete;

    // Builds the console, lets the harness give it its line, then initialises and shows it.
    bool CreateConsole(const std::function<void(CKorvoRS232CControlDlg&)>& attachLine);
    // Until the console is on the screen with its opening refresh done.
    bool AwaitOpeningRefresh();
    // The console goes before the line it drives.
    void DestroyConsole() { m_console.reset(); }

private:
    std::unique_ptr<CKorvoRS232CControlDlg> m_console;
    QStringList m_reports;
};
