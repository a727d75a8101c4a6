#pragma once

#include <string>

#include <sys/types.h>

// How the guardian's watch over its console ended.
enum class ConsoleEnd {
    Left,             // the console closed the line in order and told the guardian to leave
    Ended,            // the console's end of the socket closed: the process has gone
    StoppedAnswering, // a move could run and the console let its lease lapse
    LineHungUp,       // the line itself went (an adapter pulled out): nothing is left to guard
};

struct ConsoleWatch {
    ConsoleEnd end = ConsoleEnd::Ended;
    std::string axes;       // the axes the console addressed, in the order it first did
    bool leaseHeld = false; // a move the console started could still run at the end
};

// Blocks, sending nothing, until the console tells the guardian to leave, ends, lets its lease
// lapse, or the line hangs up.
ConsoleWatch WatchConsole(int consoleFd, int lineFd);

// Ends a console that stopped answering and waits until it has gone, so that nothing it was
// about to write can reach the line after the guardian's first byte. Only the guardian's own
// parent is ended: a console that is no longer its parent has ended already. False when it did
// not go within the limit.
bool EndUnansweringConsole(pid_t console, int consoleFd);
