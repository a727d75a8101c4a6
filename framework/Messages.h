#pragma once

#include <QEvent>
#include <QtGlobal>

class QObject;
class QWidget;

// Private window messages start here; a message value only has to be unique among the messages
// one window handles.
constexpr int WM_USER = 0x0400;

// A private message posted to a window: handled later from the event queue, in the order of
// posting, after the sender has finished what it was doing.
class CMessageEvent : public QEvent
{
public:
    CMessageEvent(int message, quintptr wParam, qintptr lParam);

    static QEvent::Type EventType();

    int message() const { return m_message; }
    quintptr wParam() const { return m_wParam; }
    qintptr lParam() const { return m_lParam; }

private:
    int m_message;
    quintptr m_wParam;
    qintptr m_lParam;
};

// Queues a message to the target; returns at once. A null target loses the message.
void PostMessage(QObject* target, int message, quintptr wParam, qintptr lParam);

// The control identifier of a widget built from a dialog template; -1 for any other widget.
int GetDlgCtrlID(const QWidget* control);
void SetDlgCtrlID(QWidget* control, int id);
