#pragma once

// How the console and the guardian of its line meet. The guardian is a program of its own, with
// no Qt and no display, that the console starts when it opens a real line; should the console end
// without closing the line in order (a kill, a crash, Qt ending the process when the X connection
// breaks), the guardian stops the axes and releases the port. Plain C++: both sides include it.

#include "resources/axes.h"

#include <chrono>

namespace GuardianProtocol {

// The descriptors the guardian starts with, besides the standard three.
// The line: a duplicate of the descriptor on which the console holds the device's flock. The
// guardian reads and writes the line through it, and the flock stays held while it works.
constexpr int kLineFd = 3;
// The guardian's end of a socket pair whose other end only the console holds: the end of the
// file on it is the end of the console, however the console ended.
constexpr int kConsoleFd = 4;
// The console's trace file, when the console traces the line.
constexpr int kTraceFd = 5;

// Its options, each followed by its value.
constexpr char kDeviceOption[] = "--device";          // the device, for what it says
constexpr char kLockFileOption[] = "--lock-file";     // the console's lock file, when it has one
constexpr char kConsolePidOption[] = "--console-pid"; // the console's process
// How much later than on a direct line an answer may come, in milliseconds, when it may: the
// latency timer of the USB adapter the line runs through, or a serial server's allowance for the
// network. The guardian's waits for a quiet line grow with it.
constexpr char kLatencyTimerOption[] = "--latency-timer-ms";
// The trace's origin, in nanoseconds of the monotonic clock; with it, the trace is kTraceFd.
constexpr char kTraceOriginOption[] = "--trace-origin-ns";

// What the console tells the guardian, one byte each: the letter of every axis it addresses (the
// axes the guardian polls after a stop), and, when it closes the line in order, kLeave: the
// guardian then ends without a byte on the line.
constexpr char kLeave = 'Q';

// The dead-man's rule. While a move it started may run, the console renews a lease from the
// thread that handles the operator's release and STOP; kLeaseRenew both starts the lease and
// renews it, kLeaseEnd says that nothing the console started can move any more. A lease not
// renewed for kLeaseTime is a console that stopped answering (frozen, stopped, blocked in a call
// that does not return): the guardian ends it, and only once it has ended, so that not one more
// byte of it can reach the controller, stops the axes as after a death. No lease is held while
// nothing may move.
constexpr char kLeaseRenew = 'L';
constexpr char kLeaseEnd = 'S';
// The console renews this often while the lease is held, from its event loop and from inside
// every wait on the line. A renewal missed now and then costs nothing; four in a row must be
// missed for a stop: a thread that waits that long for a processor on a machine with every core
// busy is one that the operator could not stop the axis with either.
constexpr std::chrono::milliseconds kLeaseRenewal{100};
constexpr std::chrono::milliseconds kLeaseTime{450};
static_assert(kLeaseTime >= 4 * kLeaseRenewal, "the lease must outlast four renewal periods");

// The axis letters share the channel with the lease's bytes and kLeave: an axis named like one of
// them would be taken for it (an axis Q would make the guardian leave).
constexpr bool IsOwnByte(char byte)
{
    return byte == kLeave || byte == kLeaseRenew || byte == kLeaseEnd;
}
constexpr bool NoAxisLetterIsOwnByte()
{
    for (int i = 0; i < KorvoAxes::kCount; ++i) {
        if (IsOwnByte(KorvoAxes::kLetters[i]))
            return false;
    }
    return true;
}
static_assert(NoAxisLetterIsOwnByte(), "an axis letter is one of the guardian's own bytes (Q, L, S)");

// The guardian's life, watched by the console: the guardian answers each renewal, and each
// kQuestion, with one kAnswer on the same socket, at once. A guardian that has left a question
// unanswered for kLeaseTime (stopped, frozen, starved) could not stop the axes either: the
// console, whose child it is, ends it and starts another one in its place. While nothing may
// move, the console asks every kQuestionPeriod; the question changes nothing of the lease.
constexpr char kQuestion = 'P';
constexpr char kAnswer = 'A';
constexpr std::chrono::seconds kQuestionPeriod{2};

// The guardian's exit status: the axes stand and the port is released; a stop it gave up on; an
// option it could not use.
constexpr int kExitStopped = 0;
constexpr int kExitGaveUp = 1;
constexpr int kExitUsage = 2;

} // namespace GuardianProtocol
