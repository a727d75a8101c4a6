#pragma once

#include "sim/SimFaults.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <vector>

// One fault of the simulated line as korvo-sim offers it. The table of them is the one place a
// fault is named and described: korvo-sim takes its options and its help from it, the random
// operator the faults it switches, tests/sim/tst_sim_fault_docs holds the manual page and the
// operator's guide against it, and tests/sim/tst_sim_endpoint holds a row of what each one does to
// the line, which a clean line must not show. What a fault does to the line is SimEndpoint's.
struct SimFaultOption {
    // What follows the option on the command line.
    enum class Argument {
        None,      // nothing: the option switches the fault on
        Delay,     // a whole number of ms from 0 to kLongestDelay
        Text,      // text, taken byte for byte
        HostBytes, // a count of host bytes, 1 or more
    };
    // The argument read; the setter looks at the field of the option's kind only. A switch can
    // be set off, a delay of 0 and an empty text are off.
    struct Value {
        bool on = true;                    // None
        std::chrono::milliseconds time{0}; // Delay
        QByteArray bytes;                  // Text
        int count = 0;                     // HostBytes
    };
    using Set = void (*)(SimFaults& faults, const Value& value);

    static constexpr std::chrono::milliseconds kLongestDelay{600'000};

    // The option after its two dashes; SimFaultSettings and SimFaults spell the same words in
    // camel case (split-ack: splitAck, SetSplitAck).
    const char* name;
    // What the controller then does, as a sentence: the manual page's words; --help puts
    // "Fault: " before it.
    const char* help;
    Argument argument;
    // A fault that stays until it is set off (one of SimFaultSettings); the others happen once.
    bool standing;
    Set set;

    // What follows the option as --help, the manual page and the operator's guide show it ("ms");
    // empty for a switch.
    QString ArgumentName() const;
};

// Every fault, in the order --help and the manual page list them.
const std::vector<SimFaultOption>& SimFaultOptions();
