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

int CKorvoRS232CControlDlg::ReadPosition()
{
    if (!SendCommand(KorvoCommand::PositionQuery(GetAxisLetter()))) {
        m_strStatus = KorvoText::kTransmissionError;
        UpdateData(false);
        return 0;
    }
    QByteArray strReply;
    if (!ReceiveReply(strReply)) {
        m_strStatus = KorvoText::kReceivingError;
        UpdateData(false);
        return 0;
    }
    const std::optional<int> position = ParsePositionReply(strReply);
    if (!position) {
        // A count beyond 32 bits is a garbled reply, not a position to show.
        m_strStatus = KorvoText::kReceivingError;
        UpdateData(false);
        return 0;
    }
    return *position;
}

void CKorvoRS232CControlDlg::SetPosition(int nPosition)
{
    SendCommand(KorvoCommand::SetPosition(GetAxisLetter(), nPosition));
}
