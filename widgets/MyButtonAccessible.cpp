/*
 * Gives assistive tools their view of a jog button. A factory registered with Qt makes the
 * interface on request; the interface reads caption and pushed state from the live button, sends
 * the press action to PressAction and leaves other requests to QAccessibleWidget.
 */
#include "widgets/MyButtonAccessible.h"

#include "widgets/MyButton.h"

#include <QKeySequence>

namespace {

QAccessibleInterface* CreateForMyButton(const QString& className, QObject* object)
{
    auto* button = qobject_cast<CMyButton*>(object);
    // Qt asks once for each class name up the object's hierarchy; a derived button is answered
    // when the walk reaches CMyButton.
    if (className != QLatin1String(CMyButton::staticMetaObject.className()) || !button)
        return nullptr;
    return new CMyButtonAccessible(button);
}

// A caption's mnemonic marks are not read out: "&&" is an ampersand, a lone "&" nothing.
QString WithoutMnemonic(const QString& caption)
{
    QString text;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // The increment skips the mark and the next character is copied unseen: "A&&B" gives
        // "A&B", "&Jog" gives "Jog". A mark at the very end stops the loop before it reads past
        // the caption.
        if (caption.at(i) == QLatin1Char('&') && ++i == caption.size())
            break;
        text += caption.at(i);
    }
    return text;
}

} // namespace

CMyButtonAccessible::CMyButtonAccessible(CMyButton* button) : QAccessibleWidget(button, QAccessible::Button)
{
}

CMyButton* CMyButtonAccessible::Button() const
{
    return static_cast<CMyButton*>(widget());
}

QString CMyButtonAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
        return WithoutMnemonic(Button()->text());
    return QAccessibleWidget::text(t);
}

QAccessible::State CMyButtonAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.pressed = Button()->isDown();
    return state;
}

QStringList CMyButtonAccessible::actionNames() const
{
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
}

void CMyButtonAccessible::doAction(const QString& actionName)
{
    if (actionName == pressAction())
        Button()->PressAction();
    else
        QAccessibleWidget::doAction(actionName);
}

QStringList CMyButtonAccessible::keyBindingsForAction(const QString& actionName) const
{
    if (actionName == pressAction())
        return {QKeySequence(Qt::Key_Space).toString(QKeySequence::NativeText)};
    return QAccessibleWidget::keyBindingsForAction(actionName);
}

void InstallMyButtonAccessible()
{
    // The static's initializer runs once, however many buttons are constructed.
    static const bool installed = [] {
        QAccessible::installFactory(&CreateForMyButton);
        return true;
    }();
    Q_UNUSED(installed);
}
