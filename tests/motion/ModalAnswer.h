#pragma once

// Answers the next modal dialog of the framework from inside the event loop it runs: waits until
// it is the active modal widget, records what it showed, lets the test act on it (type, then
// OK or Cancel).

#include "framework/Dialog.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <functional>

class ModalAnswer
{
public:
    using Act = std::function<void(CDialog& dialog)>;

    explicit ModalAnswer(Act act) : m_act(std::move(act))
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { Poll(); });
        m_timer.start(10);
    }

    bool Answered() const { return m_answered; }

private:
    void Poll()
    {
        auto* dialog = qobject_cast<CDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        m_timer.stop();
        m_answered = true;
        m_act(*dialog);
    }

    Act m_act;
    QTimer m_timer;
    bool m_answered = false;
};
