// The acknowledged transport. The controller speaks lock-step: each character of a command is
// answered with '>' and a carriage return before the next one may follow, and the command is
// closed with a carriage return. Exchanges run on the user-interface thread and handle no event
// while they wait, so two exchanges never interleave on the line. Between two looks at the
// whole-second clock the thread sleeps until a byte arrives or the window can have closed,
// whichever comes first: it spins neither on the port nor on the clock.

#include "console/KorvoRS232CControlDlg.h"

#include "console/CommandText.h"
#include "plain/LineProtocol.h"
#include "resources/resource.h"
#include "widgets/QueuedInput.h"

using namespace KorvoLine;

int CKorvoRS232CControlDlg::SendCommand(QString strCommand)
{
    if (!m_bLinkOk)
        return 0;
    if (m_bLineDirty) {
        CleanLine();
        if (m_bLineDirty)
            return 0;
    }
    return TransmitCommand(strCommand.toLatin1(), m_bSendingMove);
}

// A move command starts the axis with its last character and the carriage return behind it; until
// they have gone out, it can be called off. Between two characters, and before the carriage
// return, the console looks at the operator's input that waits for it, without taking or
// dispatching any of it (widgets/QueuedInput.h): the exchanges stay whole and alone on the line.
// STOP or Escape pressed, or for a continuous jog the release of the button that started it or its
// hold lost, leaves the command unfinished: neither its G nor its carriage return goes out, and
// the line is cleaned before the next command as after a failed exchange, so that what the
// controller holds of it becomes an unknown command. The input stays queued and is handled
// afterwards as always: the release's stop, or STOP's, then finds the axis standing.
int CKorvoRS232CControlDlg::SendMoveCommand(const QString& strCommand, const CMyButton* pHeld)
{
    m_bSendingMove = true;
    m_pMoveHold = pHeld;
    m_bMoveCalledOff = false;
    const int bResult = SendCommand(strCommand);
    m_bSendingMove = false;
    m_pMoveHold = nullptr;
    return bResult;
}

bool CKorvoRS232CControlDlg::MoveCalledOff() const
{
    QueuedInputWatch watch;
    watch.window = window();
    if (m_pMoveHold) {
        // The hold's end handled already, its message waiting in the console's queue.
        if (!m_pMoveHold->IsHeld())
            return true;
        watch.heldByMouse = m_pMoveHold->HeldBy() == CMyButton::Hand::Mouse;
        watch.heldByKey = m_pMoveHold->HeldBy() == CMyButton::Hand::Key;
        watch.heldByTouch = m_pMoveHold->HeldBy() == CMyButton::Hand::Touch;
    }
    const QWidget* stop = GetDlgItem(IDC_BUTTON_STOP);
    if (stop && stop->isEnabled()) {
        watch.stopArea = QRect(stop->mapTo(window(), QPoint(0, 0)), stop->size());
        // Escape stops in every state (KorvoRS232CControlDlgKeys.cpp). Space, STOP's own key,
        // cannot come: every start of a move has taken the focus off STOP (a press gives it to
        // the jog button, the form's locking for a step or origin return moves it on).
        watch.stopByEscape = true;
    }
    return LookAtQueuedInput(watch) != QueuedInputEnd::None;
}

int CKorvoRS232CControlDlg::TransmitCommand(const QByteArray& command, bool bMove)
{
    const std::chrono::seconds start = m_clock->Now();
    const auto calledOff = [this](bool bStarted) {
        m_bMoveCalledOff = true;
        m_bLineDirty = bStarted;
        return 0;
    };
    for (qsizetype i = 0; i < command.size(); ++i) {
        const char character = command[i];
        if (bMove && MoveCalledOff())
            return calledOff(i > 0);
        if (!m_line->SetOutput(QByteArray(1, character)) || !AwaitAcknowledgement(start)) {
            m_bLineDirty = true;
            if (!m_bLineAnswered)
                m_bLinkOk = false;
            ShowLineLost();
            return 0;
        }
        m_bLineAnswered = true;
    }
    if (bMove && MoveCalledOff())
        return calledOff(!command.isEmpty());
    if (!m_line->SetOutput(QByteArray(1, kCarriageReturn))) {
        m_bLineDirty = true;
        ShowLineLost();
        return 0;
    }
    return 1;
}

// After a failed exchange the controller may hold the start of a command given up (a character
// whose acknowledgement came too late, a stall in the middle of a command), and late answers may
// still be on their way. They are let pass; then the axis selection goes out, which behind any
// start of a command makes an unknown command or a query, never a move, and alone selects the
// axis every command names anyway; then its answer, if it made a query, passes too. A bare
// carriage return would complete what the controller holds, and is never sent.
void CKorvoRS232CControlDlg::CleanLine()
{
    m_line->DiscardUntilQuiet(kLateAnswerQuiet);
    m_bLineDirty = !SelectAxisOnQuietLine();
}

// The axis selection, then the line left to fall quiet: on a line just opened and on one cleaned
// after a failure, whatever the selection completed has answered before the next command.
int CKorvoRS232CControlDlg::SelectAxisOnQuietLine()
{
    const int bResult = TransmitCommand(KorvoCommand::AxisSelection(GetAxisLetter()).toLatin1());
    m_line->DiscardUntilQuiet();
    return bResult;
}

// One window covers the whole command: an acknowledgement already waiting is accepted whatever
// the time, but once the clock has moved more than the window past the start of the command, a
// poll that finds fewer than two bytes ends it.
bool CKorvoRS232CControlDlg::AwaitAcknowledgement(std::chrono::seconds start)
{
    const std::chrono::seconds closedAt = start + kCommandWindow + std::chrono::seconds(1);
    for (;;) {
        if (m_line->GetInBufferCount() > 1) {
            // Anything behind the two acknowledgement bytes in the same read is dropped.
            const QByteArray input = m_line->GetInput();
            return input.size() >= 2 && input[0] == kAckFirst && input[1] == kAckSecond;
        }
        if (m_clock->Now() >= closedAt)
            return false;
        if (m_line->GetLineState() != CommLineState::Open)
            return false;
        m_line->WaitForInput(m_clock->UntilReading(closedAt));
    }
}

int CKorvoRS232CControlDlg::ReceiveReply(QByteArray& strReply)
{
    strReply.clear();
    int bResult = 0;
    const std::chrono::seconds closedAt = m_clock->Now() + kReplyWindow;
    for (;;) {
        if (m_line->GetInBufferCount() > 0) {
            const QByteArray chunk = m_line->GetInput();
            strReply += chunk;
            // A reply ends only with a read that ends in a carriage return.
            if (!chunk.isEmpty() && chunk.back() == kCarriageReturn) {
                bResult = 1;
                break;
            }
        }
        if (m_clock->Now() >= closedAt)
            break;
        if (m_line->GetLineState() != CommLineState::Open)
            break;
        m_line->WaitForInput(m_clock->UntilReading(closedAt));
    }
    if (!bResult) {
        m_bLineDirty = true;
        ShowLineLost();
    }
    m_bLinkOk = bResult;
    return bResult;
}
