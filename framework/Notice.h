#pragma once

class QString;
class QWidget;

// A message for the operator that holds nothing up: a box over the owner, titled with the
// application's name, that the operator closes when read. Whatever runs goes on meanwhile. The
// box takes the keyboard focus, so that the operator's next Enter or Escape closes it rather than
// acting on the owner; an owner that must not lose the focus (a button held) waits before it
// shows one.
void ShowNotice(QWidget* owner, const QString& text);
