/*
 * Turns touches on a plain button into its pushed look and its clicks. AnswerFingers makes the
 * button receive touch events and installs a filter, which sees each event before the button does.
 * While the button is enabled the filter consumes the touches; other events go on to the button.
 */
#include "widgets/FingerClick.h"

#include <QAbstractButton>
#include <QTouchEvent>

namespace {

class CFingerClick : public QObject
{
public:
    // The button is the filter's parent, so the filter is deleted with it and needs no other
    // owner.
    explicit CFingerClick(QAbstractButton* button) : QObject(button), m_button(button) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_button || !m_button->isEnabled())
            return false;
        switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd: {
            auto* touch = static_cast<QTouchEvent*>(event);
            // An ignored TouchBegin would bring no updates and no end, so the click would never
            // come.
            touch->accept();
            // The first finger on the button is the one that clicks it.
            const QEventPoint& point = touch->points().constFirst();
            const bool isOver = m_button->rect().contains(point.position().toPoint());
            if (event->type() != QEvent::TouchEnd) {
                m_button->setDown(isOver);
            } else {
                m_button->setDown(false);
                if (isOver)
                    m_button->click();
            }
            return true;
        }
        case QEvent::TouchCancel:
            m_button->setDown(false);
            event->accept();
            return true;
        default:
            return false;
        }
    }

private:
    QAbstractButton* m_button;
};

} // namespace

void AnswerFingers(QAbstractButton* button)
{
    button->setAttribute(Qt::WA_AcceptTouchEvents);
    button->installEventFilter(new CFingerClick(button));
}
