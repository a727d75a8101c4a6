// Opening the serial port with the line's fixed settings.

#include "console/KorvoRS232CControlDlg.h"

#include "resources/resource.h"

#include <QComboBox>

int CKorvoRS232CControlDlg::OpenPort(short nPort)
{
    if (m_line->GetPortOpen())
        m_line->SetPortOpen(false);
    m_line->SetCommPort(nPort);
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
        return 0;
    }
    m_bFreshLine = true;
    EnableControls(true);
    return 1;
}

// The operator sees which device the chosen port stands for, where that mapping came from and
// why an opening failed on the port list itself; the status field keeps the controller's texts.
void CKorvoRS232CControlDlg::ShowPortOutcome(const CommOpenResult& outcome)
{
    QWidget* portList = GetDlgItem(IDC_COMBO_COMMPORT);
    if (!portList)
        return;
    const short port = m_line->GetCommPort();
    portList->setToolTip(QStringLiteral("Port %1: %2 (%3)")
                             .arg(port)
                             .arg(outcome.ok() ? outcome.device : outcome.text,
                                  m_comm.GetPortMap().DescribeOrigin(port)));
}

// A line lost during an exchange (an adapter pulled out) fails that exchange like a silent
// controller; the port list says what happened until the next opening.
void CKorvoRS232CControlDlg::ShowLineLost()
{
    QWidget* portList = GetDlgItem(IDC_COMBO_COMMPORT);
    if (portList && m_line->GetLineState() == CommLineState::Lost)
        portList->setToolTip(QStringLiteral("Port %1: %2").arg(m_line->GetCommPort()).arg(m_line->GetLineLostReason()));
}
