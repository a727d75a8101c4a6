// The console's form: its fields and their exchange, the enabling rule, the drive-mode captions,
// initialisation and the opening refresh, the About entry and closing.

#include "console/KorvoRS232CControlDlg.h"

#include "console/CommandText.h"
#include "console/FieldRanges.h"
#include "console/StatusBand.h"
#include "framework/DataExchange.h"
#include "framework/Messages.h"
#include "resources/Resources.h"
#include "resources/resource.h"
#include "widgets/FingerClick.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>

CKorvoRS232CControlDlg::CKorvoRS232CControlDlg(QWidget* pParent)
    : CDialog(IDD_KORVORS232CCONTROL_DIALOG, pParent), m_hIcon(LoadAppIcon())
{
    // The strip of the form between the status field and the jog buttons, from the status label's
    // left to the field's right edge, in dialog units.
    if (auto* status = GetDlgItemAs<QLineEdit>(IDC_EDIT_STATUS))
        m_pStatusBand = new CStatusBand(status, MapDialogRect(151, 159, 147, 21));
    SetValidationReporter(
        [this](QWidget* dialog, const QString& strMessage) { ReportInvalidField(dialog, strMessage); });
}

CKorvoRS232CControlDlg::~CKorvoRS232CControlDlg() = default;

void CKorvoRS232CControlDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_EDIT_INITIAL_SPEED, m_nInitialSpeed);
    DDV_MinMaxInt(pDX, m_nInitialSpeed, KorvoFields::kInitialSpeed.min, KorvoFields::kInitialSpeed.max);
    // The position field is written from what was read and never read back: it is read-only.
    if (!pDX->m_bSaveAndValidate)
        ShowPosition();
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
    m_line->WhenGuardianChanged([this] { ShowGuardianChange(); });
    m_line->SetIdleLossHandler([this] { OnLineLostWhileIdle(); });
    m_displayWatch.WhenLost([this] { OnDisplayLost(); });
    m_displayWatch.WhenBack([this](std::chrono::milliseconds silence) { OnDisplayBack(silence); });

    EnableControls(false);
    SetCurSel(IDC_COMBO_COMMPORT, 0);
    SetCurSel(IDC_COMBO_AXIS, 0);
    CheckRadioButton(IDC_RADIO_CONTINUOUS, IDC_RADIO_ORIGIN, IDC_RADIO_CONTINUOUS);
    SetJogDescriptions(IDC_RADIO_CONTINUOUS);
    EnableDlgItem(IDOK, true);
    EnableDlgItem(IDCANCEL, true);

    // The first paint says what the opening refresh, which follows it, is doing.
    m_strStatus = KorvoText::ReadingPort(PortMap::kFirstPort);
    SetDlgItemText(IDC_EDIT_STATUS, m_strStatus);
    OpenPort(PortMap::kFirstPort);
    ShowPosition();
    return true;
}

// The refresh that ends the opening waits out an acknowledgement window when no controller
// answers; it follows once the console stands on the screen, so the operator sees the console
// first and then its status.
void CKorvoRS232CControlDlg::OnShown()
{
    RefreshAxis();
    ShowGuardianChange();
    if (!m_strGuardianNotice.isEmpty())
        Tell(m_strGuardianNotice);
    if (!m_portMapProblems.isEmpty())
        Tell(QStringLiteral("The port map file has lines the console did not use:\n\n%1")
                 .arg(m_portMapProblems.join(QLatin1Char('\n'))));
    ShowAxisSettingsProblems();
    ShowPendingBoxes();
}

// The last position read for the selected axis of the line, greyed and in italics while it is
// not current; with nothing read, no number. The tooltip and the accessible description say
// when it was read, or since when and why it is not current.
void CKorvoRS232CControlDlg::ShowPosition()
{
    auto* field = GetDlgItemAs<QLineEdit>(IDC_EDIT_POSITION);
    if (!field)
        return;
    const PositionReading& reading = m_position.Selected();
    field->setText(reading.position ? QString::number(*reading.position) : QString());
    field->setPlaceholderText(QStringLiteral("not read"));
    QPalette palette = QApplication::palette(field);
    if (!reading.IsCurrent()) {
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            palette.setColor(group, QPalette::Text, palette.color(QPalette::Disabled, QPalette::Text));
    }
    field->setPalette(palette);
    QFont font = field->font();
    font.setItalic(!reading.IsCurrent());
    field->setFont(font);
    const QString standing = CPositionCurrency::Describe(reading);
    field->setToolTip(standing);
    field->setAccessibleDescription(standing);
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
    // A press whose fields fail validation puts the focus on the failing field, which ends the
    // hold while the press is still being handled (a report shown at once, as a test's or a box
    // over another dialog, has the button report it inside the report). That end is handled once
    // the press is done with, rather than nested inside the press.
    if (m_nJogPressDepth > 0) {
        m_deferredJogEnd = DeferredJogEnd{nMessage, message.wParam()};
        return;
    }
    // The boxes that waited for the hold's end come first: the release may start a move whose
    // wait lasts.
    QMetaObject::invokeMethod(this, &CKorvoRS232CControlDlg::ShowPendingBoxes, Qt::QueuedConnection);
    if (nMessage == WM_JOG_RELEASED)
        OnJogReleased(message.wParam(), message.lParam());
    else
        OnJogCancelled(message.wParam(), message.lParam());
}
