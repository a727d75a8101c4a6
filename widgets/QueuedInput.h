#pragma once

#include <QRect>

class QWidget;

// What a move command being sent must look out for in the operator's input, in a window.
struct QueuedInputWatch {
    // The top-level window the input is for.
    const QWidget* window = nullptr;
    // A hold of a jog button, by whatever holds it; nothing when no hold is watched.
    bool heldByMouse = false;
    bool heldByKey = false;
    bool heldByTouch = false;
    // STOP, in the window's coordinates: a press there, by the mouse or a finger, is a stop.
    QRect stopArea;
    // Escape, the window's stop key while STOP answers: a press of it for the window, whatever
    // the modifiers held with it, is a stop.
    bool stopByEscape = false;
};

enum class QueuedInputEnd {
    None,
    HoldEnded,   // the held button let go, or the hold lost: the window lost the focus or was hidden
    StopPressed, // a press on STOP, or of Escape
};

// Whether the window system has queued, for the window, input that ends the hold watched or
// presses STOP or Escape, and Qt has not yet handed it to its widgets. Nothing is taken from any
// queue and nothing is dispatched: no widget, timer, posted message or other handler runs, so a
// caller in the middle of an exchange on the line may look between two of its characters.
//
// The input is looked for where it waits while the user-interface thread is busy:
// - under X, in Qt's queue of the X connection's events, which Qt's reader thread fills as the
//   events come from the display, before the thread that handles them has turned them into
//   Qt's events (QX11Info::peekEventQueue: a look, without taking them). A key is known there
//   by its X key code only, which Qt's own keyboard map, held in the process, names (as for
//   Qt's shortcuts): nothing is asked of the display, so a display that has stopped answering
//   never holds the look up;
// - on every platform, in Qt's queue of window-system events not yet delivered (where the
//   offscreen platform and a test's input from another thread put them). That queue can only be
//   looked at by taking its events; they are put back in front, in their order, before anything
//   else can take one, and a platform thread only ever adds behind them.
// Under Wayland the events wait in the display connection's queue until the user-interface
// thread dispatches it, which would run its handlers: they are not looked at there.
QueuedInputEnd LookAtQueuedInput(const QueuedInputWatch& watch);
