// Opening the serial port with the line's fixed settings, and what the port list tells of the line.

#include "console/KorvoRS232CControlDlg.h"

#include "console/CommandText.h"
#include "resources/resource.h"

#include <QComboBox>

#include <utility>

int CKorvoRS232CControlDlg::OpenPort(short nPort)
{
    // An axis of the line left behind may be moving, and nobody could stop it from here once the
    // line is closed: it is stopped first, as on closing the console.
    if (m_line->GetPortOpen() && MotionMayRun())
        StopAndSettle(true);
    // Whatever became of the line opened before, this opening is what the port list tells of.
    m_deviceReturn.Stop();
    m_bLossShown = false;
    if (m_line->GetPortOpen())
        m_line->SetPortOpen(false);
    m_bLineDirty = false;
    m_line->SetCommPort(nPort);
    // Whatever was read on this line before is no longer current once it is opened again.
    m_position.Select(LineName(m_line->GetCommPort()), GetAxisLetter().at(0).toLatin1());
    m_position.Lapse(PositionLapse::PortBeingRead);
    m_line->SetInputLen(0);
    m_line->SetEOFEnable(false);
    m_line->SetSettings(QStringLiteral("9600,N,8,1"));
    m_line->SetInputMode(1);

    CommOpenResult outcome = m_line->SetPortOpen(true);
    if (outcome.ok()) {
        m_bLinkOk = true;
        if (!m_line->SetInBufferCount(0)) {
            outcome.error = CommOpenError::Other;
            outcome.text = QStringLiteral("%1: the receive buffer could not be emptied").arg(outcome.device);
        }
    }
    ShowPortOutcome(outcome);
    if (!outcome.ok()) {
        m_bLinkOk = false;
        m_position.Lapse(PositionLapse::PortNotOpen, outcome.text);
        return 0;
    }
    m_bFreshLine = true;
    m_bLineAnswered = false;
    EnableControls(true);
    return 1;
}

// The operator sees which device the chosen port stands for, where that mapping came from, the
// adapter behind it and why an opening failed on the port list itself; the status field keeps
// the controller's texts.
void CKorvoRS232CControlDlg::ShowPortOutcome(const CommOpenResult& outcome)
{
    QWidget* portList = GetDlgItem(IDC_COMBO_COMMPORT);
    if (!portList)
        return;
    const short port = m_line->GetCommPort();
    QString tip = QStringLiteral("Port %1: %2 (%3)")
                      .arg(port)
                      .arg(outcome.ok() ? outcome.device : outcome.text, m_line->GetPortMap().DescribeOrigin(port));
    // Through a USB adapter, what it is and how long it holds the controller's answers.
    const QString adapter = outcome.ok() ? m_line->DescribeDevice() : QString();
    if (!adapter.isEmpty())
        tip += QStringLiteral("; ") + adapter;
    portList->setToolTip(tip + PortNotes());
    ShowGuardianChange();
}

// What the port list says beside the line: a line without its guardian, and what the guardian
// of an earlier console did.
QString CKorvoRS232CControlDlg::PortNotes() const
{
    QString notes;
    const QString problem = m_line->GetGuardianProblem();
    if (!problem.isEmpty())
        notes += QStringLiteral("\nNo guardian: %1. An axis still moving when the console is killed, crashes or "
                                "stops answering will run on; see the README.")
                     .arg(problem);
    if (!m_strGuardianNotice.isEmpty())
        notes += QStringLiteral("\n") + m_strGuardianNotice;
    return notes;
}

// A guardian that could not start, or ended and could not be replaced, is shown beside the line
// and said once in a message, over the console once it is on the screen. One that ended and was
// replaced is not the operator's concern; one that stopped answering is said once: it had left
// the line unguarded for a while.
void CKorvoRS232CControlDlg::ShowGuardianChange()
{
    const QString replaced = isVisible() ? m_line->TakeGuardianReplaced() : QString();
    if (!replaced.isEmpty())
        Tell(replaced);
    QWidget* portList = GetDlgItem(IDC_COMBO_COMMPORT);
    if (portList && m_line->GetPortOpen()) {
        QString tip = portList->toolTip();
        const qsizetype notes = tip.indexOf(QLatin1Char('\n'));
        if (notes >= 0)
            tip.truncate(notes);
        portList->setToolTip(tip + PortNotes());
    }
    const QString problem = m_line->GetGuardianProblem();
    if (problem.isEmpty() || !isVisible() || std::exchange(m_bGuardianProblemShown, true))
        return;
    Tell(QStringLiteral("The line %1 has no guardian: %2.\n\nAn axis still moving when the console is killed, "
                        "crashes or stops answering will run on. The README says what this means.")
             .arg(m_line->GetDevice(), problem));
}

// A line lost while the console waits between two operations (an adapter pulled out, the far end
// of a relay closed) shows at once, as the next exchange would show it; the control states stay
// as the form's rules have them, and the port stays the operator's to choose again.
void CKorvoRS232CControlDlg::OnLineLostWhileIdle()
{
    ShowLineLost();
    m_strStatus = KorvoText::kTransmissionError;
    SetDlgItemText(IDC_EDIT_STATUS, m_strStatus);
    ShowPosition();
}

// A line lost during an exchange fails that exchange like a silent controller. Either way the
// port list says once what happened, and the console watches for the device to come back under
// the port's name.
void CKorvoRS232CControlDlg::ShowLineLost()
{
    if (m_line->GetLineState() != CommLineState::Lost || std::exchange(m_bLossShown, true))
        return;
    m_position.LapseLine(PositionLapse::LineLost, m_line->GetLineLostReason());
    // A line with no device of the system behind it (a test's, a serial server's) has nothing to
    // come back: it is taken up again by choosing its port.
    if (!m_line->DeviceMayReturn()) {
        if (QWidget* portList = GetDlgItem(IDC_COMBO_COMMPORT))
            portList->setToolTip(QStringLiteral("Port %1: %2; choose port %1 again to open it")
                                     .arg(m_line->GetCommPort())
                                     .arg(m_line->GetLineLostReason())
                                 + PortNotes());
        return;
    }
    ShowDeviceBack(false);
    m_deviceReturn.Watch(m_line->GetDevice(), [this](bool bBack) { ShowDeviceBack(bBack); });
}

// Whether the lost line's device is there again under the port's name. Nothing is opened on its
// own: choosing the port again takes the line up, and nothing moves until the operator moves it.
void CKorvoRS232CControlDlg::ShowDeviceBack(bool bBack)
{
    QWidget* portList = GetDlgItem(IDC_COMBO_COMMPORT);
    if (!portList)
        return;
    const short port = m_line->GetCommPort();
    const QString tip =
        bBack
            ? QStringLiteral("Port %1: %2 is back; choose port %1 again to open it").arg(port).arg(m_line->GetDevice())
            : QStringLiteral("Port %1: %2; watching for the device to return")
                  .arg(port)
                  .arg(m_line->GetLineLostReason());
    portList->setToolTip(tip + PortNotes());
}
