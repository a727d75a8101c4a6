#include "app/KorvoRS232CControl.h"

#include "app/AboutDlg.h"
#include "app/ConfigFolder.h"
#include "app/GuardianNotices.h"
#include "console/KorvoRS232CControlDlg.h"
#include "framework/DestroyedWindowWatch.h"
#include "framework/KeyRepeatPresses.h"
#include "framework/TerminationSignals.h"
#include "link/trace/StandardError.h"

#include <QApplication>
#include <QDialog>

CKorvoRS232CControlApp theApp;

namespace {

// Modal loops opened on top of the console (the About box, the Input position dialog, a
// validation message, a menu) would keep the process waiting for an operator who is gone.
void EndModalLoopsAbove(QWidget* console)
{
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(window);
        if (dialog && dialog != console && dialog->isVisible() && dialog->isModal())
            dialog->done(QDialog::Rejected);
    }
}

} // namespace

CKorvoRS232CControlApp::CKorvoRS232CControlApp() = default;

CKorvoRS232CControlApp::~CKorvoRS232CControlApp() = default;

bool CKorvoRS232CControlApp::InitInstance()
{
    m_nExitCode = 0;
    // Qt hosts the serial port control and draws the dialog controls itself; nothing to enable.
    CKorvoRS232CControlDlg dlg;
    // A logout, Ctrl+C or kill ends the console the way its window's close command does: an axis
    // that may still move is stopped and read back, and the port is closed, which releases it.
    CTerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &CTerminationSignals::Received, &dlg, [this, &dlg](int signalNumber) {
        if (m_nExitCode != 0)
            return;
        m_nExitCode = 128 + signalNumber;
        if (!dlg.IsEnded())
            dlg.close();
        EndModalLoopsAbove(&dlg);
    });
    if (!terminationSignals.IsWatching())
        StandardError::Say(
            QStringLiteral("The console cannot watch for SIGTERM, SIGINT and SIGHUP: a logout, Ctrl+C "
                           "or kill ends it at once, and only its guardian stops an axis still moving."));
    // A window destroyed by another X client closes as its close command does: the console stops
    // the axis and releases the port before it ends.
    const CDestroyedWindowWatch destroyedWindowWatch;
    // A held Space on a jog button is one press and one release, whatever X repeats.
    RepeatHeldKeysAsPresses();
    dlg.UsePortMap(m_options.ports);
    dlg.UseLineTrace(m_pLineTrace);
    dlg.UseLineGuardian(m_options.guardianProgram);
    dlg.UseGuardianNotice(TakeGuardianNotices());
    dlg.UsePortMapProblems(m_portMapProblems);
    if (!m_options.noSettings)
        dlg.UseAxisSettingsFile(DefaultAxisSettingsFile());
    dlg.UseAboutBox([] {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    });
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return false;
}
