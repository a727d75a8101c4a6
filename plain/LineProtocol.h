#pragma once

// The controller's lock-step dialogue as every host of it speaks it: the console and the guardian
// that stops the axes should the console die. Plain C++ with no Qt, so that the guardian, which
// must not need Qt, takes the same bytes and the same windows from here.

#include "resources/axes.h"

#include <chrono>

namespace KorvoLine {

// Every command character is answered with these two bytes before the next one may follow; a
// carriage return closes the command and is not answered, except by a query's reply.
constexpr char kAckFirst = '>';
constexpr char kAckSecond = '\r';
constexpr char kCarriageReturn = '\r';

// The stop command, alone: it carries no axis letter and stops every moving axis.
constexpr char kStopCommand[] = "E";
// The queries: the lead character, then the axis letter (KorvoAxes in resources/axes.h).
constexpr char kStatusQueryLead = '%';
constexpr char kPositionQueryLead = '?';
// The letters that follow the axis letter in the controller's commands, and the stop: the move's
// registers (P pulses, L initial speed, R acceleration, F driving speed), its direction (U, D)
// and start (G), the position set (S, and L for a negative one), the origin return (O).
constexpr char kCommandLetters[] = "EPLRFUDGSO";

// A character the controller reads as part of a command's syntax rather than as an axis.
constexpr bool IsCommandCharacter(char c)
{
    for (const char* letter = kCommandLetters; *letter != '\0'; ++letter) {
        if (*letter == c)
            return true;
    }
    return c == kStatusQueryLead || c == kPositionQueryLead || c == kCarriageReturn;
}
constexpr bool NoAxisLetterIsCommandCharacter()
{
    for (int i = 0; i < KorvoAxes::kCount; ++i) {
        if (IsCommandCharacter(KorvoAxes::kLetters[i]))
            return false;
    }
    return true;
}
// An axis named like a command letter would turn the controller's commands ambiguous ("XS..." or
// an axis S: a position set or a selection?).
static_assert(NoAxisLetterIsCommandCharacter(), "an axis letter is one of the controller's command letters");

// The bits of the status byte a status query is answered with.
constexpr unsigned char kStatusBitMoving = 0x80;
constexpr unsigned char kStatusBitOrigin = 0x40;   // standing on the origin sensor
constexpr unsigned char kStatusBitCwLimit = 0x10;  // standing on or beyond the CW limit switch
constexpr unsigned char kStatusBitCcwLimit = 0x08; // standing on or beyond the CCW limit switch
// Both limit bits at once: no drive behind this axis, which cannot be selected.
constexpr unsigned char kStatusAxisAbsent = kStatusBitCwLimit | kStatusBitCcwLimit;

// One window covers all the characters of a command. On the whole-second clock the console
// gives up at the first look that finds the clock this far plus one second past the command's
// start: 2 to 3 s of real time.
constexpr std::chrono::seconds kCommandWindow{2};
// A reply is awaited until the whole-second clock reads this far past the call: 1 to 2 s.
constexpr std::chrono::seconds kReplyWindow{2};
// After an exchange that failed, the answers still owed may come as late as the controller was
// slow to give them: the line is let pass until it has been quiet this long.
constexpr std::chrono::milliseconds kLateAnswerQuiet{50};
// After the stop command the axis is given this long before its status is asked.
constexpr std::chrono::milliseconds kStopSettle{50};
// A stop sent while the controller's buffer held the start of an unfinished command is taken
// with it as one unknown command, and the axis runs on. The carriage return empties that buffer,
// so the stop goes out again while the axis still moves, this long after the last one (on the
// whole-second clock, 1 to 2 s), when a stop that did take has long brought the axis to a stand.
constexpr std::chrono::seconds kRepeatStop{2};

} // namespace KorvoLine
