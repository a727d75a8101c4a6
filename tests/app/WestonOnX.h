#pragma once

// A Wayland compositor of a test's own: weston, shown in a window of a real X display, whose
// keyboard and pointer are the compositor's seat. Keys sent to its window with xdotool reach the
// Wayland client that has the compositor's keyboard focus, as a desktop's keyboard does; the
// kiosk shell gives that focus to the newest window and back to the one before when it closes.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

class XDisplay;

class WestonOnX
{
public:
    explicit WestonOnX(XDisplay& display) : m_display(display) {}
    ~WestonOnX();
    WestonOnX(const WestonOnX&) = delete;
    WestonOnX& operator=(const WestonOnX&) = delete;

    // Starts the compositor and gives its window the X focus; false, with the reason, when it
    // did not come up.
    bool Start(QString* error);

    // The environment of a Wayland client of this compositor, with no X display to fall back on.
    QProcessEnvironment ClientEnvironment() const;

    // Runs xdotool with the compositor's window focused: the keys go to the Wayland client that
    // has the compositor's keyboard focus.
    bool Keys(const QStringList& arguments);

    // The compositor stops (SIGSTOP) and goes on (SIGCONT), its clients' connections open.
    bool Freeze();
    bool Thaw();

private:
    XDisplay& m_display;
    QTemporaryDir m_runtimeDir;
    QProcess m_weston;
    QString m_window;
};
