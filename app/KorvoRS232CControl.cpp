#include "app/KorvoRS232CControl.h"

#include "app/AboutDlg.h"
#include "console/KorvoRS232CControlDlg.h"

CKorvoRS232CControlApp theApp;

CKorvoRS232CControlApp::CKorvoRS232CControlApp() = default;

CKorvoRS232CControlApp::~CKorvoRS232CControlApp() = default;

bool CKorvoRS232CControlApp::InitInstance()
{
    // Qt hosts the serial port control and draws the dialog controls itself; nothing to enable.
    CKorvoRS232CControlDlg dlg;
    dlg.UsePortMap(m_options.ports);
    dlg.UseAboutBox([] {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    });
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return false;
}
