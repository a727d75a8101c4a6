// The controller's command language as the console uses it: the axis letter, the status query
// and its decoding, the position read and the setting of the position counter.

#include "console/KorvoRS232CControlDlg.h"

#include "console/CommandText.h"
#include "resources/axes.h"
#include "resources/resource.h"

QString CKorvoRS232CControlDlg::GetAxisLetter() const
{
    const int index = GetCurSel(IDC_COMBO_AXIS);
    // The list always has a selection; should it ever have none, the first axis is addressed.
    return QString(QLatin1Char(KorvoAxes::kLetters[index >= 0 && index < KorvoAxes::kCount ? index : 0]));
}

int CKorvoRS232CControlDlg::QueryStatus()
{
    if (!SendCommand(KorvoCommand::StatusQuery(GetAxisLetter()))) {
        m_strStatus = KorvoText::kTransmissionError;
        return kStatusCommFailure;
    }
    QByteArray strReply;
    if (!ReceiveReply(strReply)) {
        m_strStatus = KorvoText::kReceivingError;
        return kStatusCommFailure;
    }
    const DecodedStatus status = DecodeStatusByte(static_cast<unsigned char>(strReply.at(0)));
    m_strStatus = status.text;
    return status.code;
}

// The 0 returned on a failure is never shown as a reading: the failure lets the reading kept for
// the axis lapse, and the field shows what was last read, marked as not current.
int CKorvoRS232CControlDlg::ReadPosition()
{
    m_position.Select(LineName(m_line->GetCommPort()), GetAxisLetter().at(0).toLatin1());
    if (!SendCommand(KorvoCommand::PositionQuery(GetAxisLetter()))) {
        PositionNotRead(false);
        m_strStatus = KorvoText::kTransmissionError;
        UpdateData(false);
        return 0;
    }
    QByteArray strReply;
    if (!ReceiveReply(strReply)) {
        PositionNotRead(true);
        m_strStatus = KorvoText::kReceivingError;
        UpdateData(false);
        return 0;
    }
    const std::optional<int> position = ParsePositionReply(strReply);
    if (!position) {
        // A count beyond 32 bits is a garbled reply, not a position to show.
        m_position.Lapse(PositionLapse::ReplyGarbled);
        m_strStatus = KorvoText::kReceivingError;
        UpdateData(false);
        return 0;
    }
    m_position.Read(*position);
    return *position;
}

void CKorvoRS232CControlDlg::PositionNotRead(bool bReplyMissed)
{
    switch (m_line->GetLineState()) {
    case CommLineState::Lost:
        m_position.Lapse(PositionLapse::LineLost, m_line->GetLineLostReason());
        return;
    case CommLineState::Closed:
        m_position.Lapse(PositionLapse::PortNotOpen);
        return;
    case CommLineState::Open:
        break;
    }
    if (bReplyMissed)
        m_position.Lapse(PositionLapse::ReplyMissed);
    else if (m_bLinkOk)
        m_position.Lapse(PositionLapse::NotAcknowledged);
    else
        m_position.Lapse(m_bLineAnswered ? PositionLapse::LinkGivenUp : PositionLapse::LineSilent);
}

QString CKorvoRS232CControlDlg::LineName(short nPort) const
{
    return m_line->GetPortMap().DeviceFor(nPort);
}

// A counter the controller acknowledged setting is known as a reading would be; one that did not
// go out leaves the position read before, no longer current.
int CKorvoRS232CControlDlg::SetPosition(int nPosition)
{
    m_position.Select(LineName(m_line->GetCommPort()), GetAxisLetter().at(0).toLatin1());
    const int nSent = SendCommand(KorvoCommand::SetPosition(GetAxisLetter(), nPosition));
    if (nSent)
        m_position.Read(nPosition);
    else
        PositionNotRead(false);
    return nSent;
}
