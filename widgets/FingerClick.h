#pragma once

class QAbstractButton;

// Makes a push button answer a finger of its own. Qt makes mouse events of one finger at a time
// only, so while one finger holds a jog button, a plain button ignores a second finger; STOP
// must not. The button then takes its touches itself: pushed while the finger is on it, clicked
// when the finger is lifted over it, released without a click when the finger is lifted
// elsewhere or the touch is cancelled.
void AnswerFingers(QAbstractButton* button);
