#pragma once

#include <QAccessibleWidget>

class CMyButton;

// What a screen reader sees of a jog button: a push button with its caption as its name, pressed
// while it is held, and a press action that is a whole click (it cannot hold the button).
class CMyButtonAccessible : public QAccessibleWidget
{
public:
    explicit CMyButtonAccessible(CMyButton* button);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    CMyButton* Button() const;
};

// Makes the accessibility interface of every jog button a CMyButtonAccessible; once per process.
void InstallMyButtonAccessible();
