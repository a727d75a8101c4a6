// The console's form: its fields and their exchange, the enabling rule, the drive-mode captions,
// initialisation and the opening refresh, the About entry and closing.

#include "console/KorvoRS232CControlDlg.h"

#include "console/FieldRanges.h"
#include "framework/DataExchange.h"
#include "framework/Messages.h"
#include "framework/Notice.h"
#include "resources/Resources.h"
#include "resources/resource.h"
#include "widgets/FingerClick.h"

#include <QAbstractButton>

CKorvoRS232CControlDlg::CKorvoRS232CControlDlg(QWidget* pParent)
    : CDialog(IDD_KORVORS232CCONTROL_DIALOG, pParent), m_hIcon(LoadAppIcon())
{
}

CKorvoRS232CControlDlg::~CKorvoRS232CControlDlg() = default;

void CKorvoRS232CControlDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_EDIT_INITIAL_SPEED, m_nInitialSpeed);
    DDV_MinMaxInt(pDX, m_nInitialSpeed, KorvoFields::kInitialSpeed.min, KorvoFields::kInitialSpeed.max);
    DDX_Text(pDX, IDC_EDIT_POSITION, m_nPosition);
    DDX_Text(pDX, IDC_EDIT_ACCELERATION, m_nAcceleration);
    DDV_MinMaxInt(pDX, m_nAcceleration, KorvoFields::kAcceleration.min, KorvoFields::kAcceleration.max);
    DDX_Text(pDX, IDC_EDIT_DRIVING_SPEED, m_nDrivingSpeed);
    DDV_MinMaxInt(pDX, m_nDrivingSpeed, KorvoFields::kDrivingSpeed.min, KorvoFields::kDrivingSpeed.max);
    DDX_Text(pDX, IDC_EDIT_STATUS, m_strStatus);
    DDX_Text(pDX, IDC_EDIT_PULSE, m_nPulse);
    DDV_MinMaxInt(pDX, m_nPulse, KorvoFields::kPulse.min, KorvoFields::kPulse.max);
    // What the fields count in pulses, the operator reads in the axis' unit as well.
    if (!pDX->m_bSaveAndValidate)
        ShowInUnits();
    // The jog buttons are attached once, at initialisation, before the first exchange; the serial
    // port control is the member m_comm itself, with no face on the form to bind.
}

bool CKorvoRS232CControlDlg::OnInitDialog()
{
    m_btnPlus.SubclassDlgItem(IDC_BUTTON_PLUS, this);
    m_btnMinus.SubclassDlgItem(IDC_BUTTON_MINUS, this);
    // STOP answers a finger also while another finger holds a jog button.
    AnswerFingers(qobject_cast<QAbstractButton*>(GetDlgItem(IDC_BUTTON_STOP)));

    CDialog::OnInitDialog();

    if (CSystemMenu* pSysMenu = GetSystemMenu(false)) {
        const QString strAboutMenu = LoadResourceString(IDS_ABOUTBOX);
        if (!strAboutMenu.isEmpty()) {
            pSysMenu->AppendMenu(CSystemMenu::MF_SEPARATOR);
            pSysMenu->AppendMenu(CSystemMenu::MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    // The window system draws the minimised window from the window icon, large and small.
    setWindowIcon(m_hIcon);

    m_nTimerId = 1;
    m_bLinkOk = false;
    m_comm.WhenGuardianChanged([this] { ShowGuardianChange(); });
    m_comm.SetIdleLossHandler([this] { OnLineLostWhileIdle(); });

    EnableControls(false);
    SetCurSel(IDC_COMBO_COMMPORT, 0);
    SetCurSel(IDC_COMBO_AXIS, 0);
    CheckRadioButton(IDC_RADIO_CONTINUOUS, IDC_RADIO_ORIGIN, IDC_RADIO_CONTINUOUS);
    SetJogDescriptions(IDC_RADIO_CONTINUOUS);
    EnableDlgItem(IDOK, true);
    EnableDlgItem(IDCANCEL, true);

    OpenPort(PortMap::kFirstPort);
    return true;
}

// The refresh that ends the opening waits out three acknowledgement windows when no controller
// answers; it follows once the console stands on the screen, so the operator sees the console
// first and then its status.
void CKorvoRS232CControlDlg::OnShown()
{
    RefreshAxis();
    ShowGuardianChange();
    if (!m_strGuardianNotice.isEmpty())
        ShowNotice(this, m_strGuardianNotice);
    ShowAxisSettingsProblems();
}

void CKorvoRS232CControlDlg::EnableControls(bool bEnable)
{
    for (int id :
         {IDOK, IDCANCEL, IDC_BUTTON_PLUS, IDC_BUTTON_MINUS, IDC_BUTTON_STOP, IDC_EDIT_INITIAL_SPEED,
          IDC_EDIT_ACCELERATION, IDC_EDIT_DRIVING_SPEED, IDC_RADIO_CONTINUOUS, IDC_RADIO_STEP, IDC_RADIO_ORIGIN})
        EnableDlgItem(id, bEnable);

    EnableDlgItem(IDC_EDIT_PULSE, false);
    if (bEnable && GetCheckedRadioButton(IDC_RADIO_CONTINUOUS, IDC_RADIO_ORIGIN) == IDC_RADIO_STEP)
        EnableDlgItem(IDC_EDIT_PULSE, true);

    EnableDlgItem(IDC_BUTTON_POSITION_SETTING, bEnable);
    EnableDlgItem(IDC_BUTTON_AXIS_SETTINGS, bEnable);
}

void CKorvoRS232CControlDlg::SetJogCaptions(bool bOrigin)
{
    if (bOrigin) {
        SetDlgItemText(IDC_BUTTON_PLUS, QStringLiteral("Origin"));
        SetDlgItemText(IDC_BUTTON_MINUS, QStringLiteral("Origin"));
    } else {
        SetDlgItemText(IDC_BUTTON_PLUS, QStringLiteral("Move(+)>>>"));
        SetDlgItemText(IDC_BUTTON_MINUS, QStringLiteral("<<<Move(-)"));
    }
}

// What a screen reader says of the jog buttons beyond their captions: how the drive mode is
// driven from the keyboard, and what the press action (which cannot hold a button) does in it.
void CKorvoRS232CControlDlg::SetJogDescriptions(int nMode)
{
    QString strHow;
    switch (nMode) {
    case IDC_RADIO_CONTINUOUS:
        strHow = QStringLiteral("Hold Space to move the axis; it stops when you let go. The press action does not move "
                                "the axis in continuous movement.");
        break;
    case IDC_RADIO_STEP:
        strHow = QStringLiteral("Press and let go of Space, or use the press action, to move the axis by the pulse "
                                "count.");
        break;
    case IDC_RADIO_ORIGIN:
        strHow =
            QStringLiteral("Press and let go of Space, or use the press action, to return the axis to the origin.");
        break;
    default:
        break;
    }
    for (int id : {IDC_BUTTON_MINUS, IDC_BUTTON_PLUS})
        GetDlgItem(id)->setAccessibleDescription(strHow);
}

void CKorvoRS232CControlDlg::OnRadioContinuous()
{
    EnableDlgItem(IDC_EDIT_PULSE, false);
    SetJogCaptions(false);
    SetJogDescriptions(IDC_RADIO_CONTINUOUS);
}

void CKorvoRS232CControlDlg::OnRadioStep()
{
    EnableDlgItem(IDC_EDIT_PULSE, true);
    SetJogCaptions(false);
    SetJogDescriptions(IDC_RADIO_STEP);
}

void CKorvoRS232CControlDlg::OnRadioOrigin()
{
    EnableDlgItem(IDC_EDIT_PULSE, false);
    SetJogCaptions(true);
    SetJogDescriptions(IDC_RADIO_ORIGIN);
}

void CKorvoRS232CControlDlg::OnSysCommand(unsigned nID, qintptr lParam)
{
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        if (m_showAboutBox)
            m_showAboutBox();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

void CKorvoRS232CControlDlg::ClosePort()
{
    if (m_line->GetPortOpen())
        m_line->SetPortOpen(false);
}

// Every way the console ends passes here while the line is still open. The operator is gone, so
// an axis that may still move is stopped and read back first: a continuous jog still held (Escape
// or the window's close command with the mouse down on a jog button, a signal), or a move still
// awaited (the window's close command or a signal during the wait). A step move or an origin
// return still held has not started and never will: its hold is only taken.
void CKorvoRS232CControlDlg::StopBeforeClosing()
{
    bool bMayMove = m_nWaitDepth > 0 || m_bHoldJogging || MotionMayRun();
    for (CMyButton* button : {&m_btnPlus, &m_btnMinus}) {
        if (button->TakeHold() && GetCheckedRadioButton(IDC_RADIO_CONTINUOUS, IDC_RADIO_ORIGIN) == IDC_RADIO_CONTINUOUS)
            bMayMove = true;
    }
    m_bHoldJogging = false;
    if (bMayMove)
        StopAndSettle(true);
    KillTimer(m_nTimerId);
}

// What the operator used on the axis, and the position the stop read last, outlive the console.
void CKorvoRS232CControlDlg::OnOK()
{
    StopBeforeClosing();
    RememberAxis();
    ClosePort();
    CDialog::OnOK();
}

void CKorvoRS232CControlDlg::OnCancel()
{
    StopBeforeClosing();
    RememberAxis();
    ClosePort();
    CDialog::OnCancel();
}

void CKorvoRS232CControlDlg::OnClicked(int id)
{
    switch (id) {
    case IDC_RADIO_CONTINUOUS:
        OnRadioContinuous();
        break;
    case IDC_RADIO_ORIGIN:
        OnRadioOrigin();
        break;
    case IDC_RADIO_STEP:
        OnRadioStep();
        break;
    case IDC_BUTTON_POSITION_SETTING:
        OnButtonPositionSetting();
        break;
    case IDC_BUTTON_AXIS_SETTINGS:
        OnButtonAxisSettings();
        break;
    case IDC_BUTTON_STOP:
        OnStop();
        break;
    default:
        // The jog buttons act through their press and release messages only.
        CDialog::OnClicked(id);
        break;
    }
}

void CKorvoRS232CControlDlg::OnSelChange(int id)
{
    if (id == IDC_COMBO_COMMPORT)
        OnSelchangeComboCommport();
    else if (id == IDC_COMBO_AXIS)
        RefreshAxis();
}

void CKorvoRS232CControlDlg::OnMessage(const CMessageEvent& message)
{
    const int nMessage = message.message();
    if (nMessage == WM_JOG_PRESSED) {
        OnJogPressed(message.wParam(), message.lParam());
        return;
    }
    // A screen reader's press while a refused press's message box is open: the box blocks the
    // console's input, and this with it.
    if (nMessage == WM_JOG_CLICKED) {
        if (m_nJogPressDepth == 0)
            OnJogClicked(message.wParam(), message.lParam());
        return;
    }
    if (nMessage != WM_JOG_RELEASED && nMessage != WM_JOG_CANCELLED)
        return;
    // A press whose fields fail validation shows its message box while the button is held; the
    // box takes the mouse, so the button reports the end of the hold inside the box's loop. That
    // report is handled once the press is done with, rather than nested inside the press.
    if (m_nJogPressDepth > 0)
        m_deferredJogEnd = DeferredJogEnd{nMessage, message.wParam()};
    else if (nMessage == WM_JOG_RELEASED)
        OnJogReleased(message.wParam(), message.lParam());
    else
        OnJogCancelled(message.wParam(), message.lParam());
}
