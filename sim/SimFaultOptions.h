#pragma once

#include "sim/SimFaults.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <variant>
#include <vector>

// One fault of the simulated line as korvo-sim offers it. The table of them is the one place a
// fault is named and described: korvo-sim takes its options and its help from it, and
// tests/sim/tst_sim_fault_docs holds the manual page and the README against it. What a fault does
// to the line is SimEndpoint's.
struct SimFaultOption {
    // How the option sets its fault, by what follows the option on the command line: nothing;
    // a whole number of ms from 0 to kLongestDelay; text, taken byte for byte; a count of host
    // bytes, 1 or more.
    using Switch = void (*)(SimFaults& faults);
    using Delay = void (*)(SimFaults& faults, std::chrono::milliseconds time);
    using Text = void (*)(SimFaults& faults, const QByteArray& bytes);
    using HostBytes = void (*)(SimFaults& faults, int count);

    static constexpr std::chrono::milliseconds kLongestDelay{600'000};

    // The option after its two dashes; SimFaultSettings and SimFaults spell the same words in
    // camel case (split-ack: splitAck, SetSplitAck).
    const char* name;
    // What the controller then does, as a sentence: the manual page's words; --help puts
    // "Fault: " before it.
    const char* help;
    std::variant<Switch, Delay, Text, HostBytes> set;

    // What follows the option as --help, the manual page and the README show it ("ms"); empty
    // for a switch.
    QString ArgumentName() const;
};

// Every fault, in the order --help and the manual page list them.
const std::vector<SimFaultOption>& SimFaultOptions();
