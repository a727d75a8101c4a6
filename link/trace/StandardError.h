#pragma once

#include <QString>

#include <chrono>
#include <cstddef>

// The console's standard error, which never holds the console up. A reader that does not take
// what is written there (a terminal paused with Ctrl-S, `korvo-console 2>&1 | less` with the pager
// stopped) would block the writing thread, the one that renews the lease of a move that may run,
// until the guardian ended the console. So every line the console writes there goes through Say,
// and Qt's own messages with them once a StandardError is set up; a thread of their own writes
// them. What the reader has not taken yet is kept, up to a bound; the lines beyond it are dropped
// and counted, and once the reader takes lines again, a line says how many were lost.
class StandardError
{
public:
    // What is kept for a reader that does not take it: far more than the console says in a session.
    static constexpr size_t kKeptBytes = 64 * 1024;
    // What the lines still kept are given at the end.
    static constexpr std::chrono::milliseconds kEndMoment{500};

    // From here on, Say and Qt's messages go to the writer; the count of lines lost is said in the
    // program's name.
    explicit StandardError(const QString& program);
    // Waits for the reader to take what is kept, kEndMoment at most; the writer stays for the rest
    // of the process, so lines said later are written while it lasts, and a write the reader holds
    // up ends with it.
    ~StandardError();
    StandardError(const StandardError&) = delete;
    StandardError& operator=(const StandardError&) = delete;

    // Writes one line, its newline added, without waiting for the reader. Before a StandardError
    // is set up (in the suites) it is written at once.
    static void Say(const QString& line);
};
