#pragma once

#include <QByteArray>
#include <QMutex>

#include <chrono>
#include <functional>

// The standing faults of the simulated line. A zero time, false or an empty text means the
// fault is off. Acknowledgements are the two bytes the controller sends for each command
// character; replies are what it sends after a query's CR. Each fault has one name: its field
// here, its setter in SimFaults and its option of korvo-sim (sim/SimFaultOptions.h).
struct SimFaultSettings {
    bool silent = false;                     // the controller sends nothing at all
    std::chrono::milliseconds ackDelay{0};   // each acknowledgement this much late
    QByteArray wrongAck;                     // sent instead of 0x3E 0x0D, e.g. "?\r"
    std::chrono::milliseconds splitAck{0};   // this much between the two bytes
    QByteArray ackStray;                     // bytes sent right behind each acknowledgement
    bool noReply = false;                    // queries are taken but never answered
    std::chrono::milliseconds replyDelay{0}; // each reply this much late
    std::chrono::milliseconds splitReply{0}; // this much between the bytes of a reply
    bool replyWithoutCr = false;             // the reply's closing CR is left off
};

// Faults of the line, set from any thread while the endpoint runs; each takes effect from the
// next byte the controller sends. The controller itself goes on working under every fault:
// commands that reach it are carried out even when their answers are lost.
class SimFaults
{
public:
    SimFaultSettings Settings() const;
    void Set(const SimFaultSettings& settings);

    void SetSilent(bool on);
    void SetAckDelay(std::chrono::milliseconds delay);
    void SetWrongAck(const QByteArray& ack);
    void SetSplitAck(std::chrono::milliseconds gap);
    void SetAckStray(const QByteArray& stray);
    void SetNoReply(bool on);
    void SetReplyDelay(std::chrono::milliseconds delay);
    void SetSplitReply(std::chrono::milliseconds gap);
    void SetReplyWithoutCr(bool on);

    // Sends these bytes now, behind whatever is already on its way to the host.
    void InjectStray(const QByteArray& bytes);
    // Pulls the line: the pseudo-terminal's master side is closed, and the host sees a hang-up.
    // There is no plugging back in; a new endpoint gives a new line.
    void Unplug();
    // Pulls the line as soon as the controller has taken this many more host bytes; the answer
    // to the last of them is not sent. Zero or less pulls it at the next host byte.
    void UnplugAfter(int hostBytes);

    // Every standing fault off and a pending unplug cancelled; stray bytes already injected
    // still go out.
    void ClearAll();

private:
    friend class SimEndpoint;

    void Modify(const std::function<void(SimFaultSettings&)>& change);
    void SetWake(std::function<void()> wake);
    QByteArray TakeStray();
    bool TakeUnplugNow();
    // Counts one host byte; true when the line is to be pulled now.
    bool CountHostByte();
    void Wake();

    mutable QMutex m_mutex;
    SimFaultSettings m_settings;
    QByteArray m_stray;
    bool m_unplugNow = false;
    int m_unplugAfter = -1; // host bytes still to come before the line is pulled; -1: never
    std::function<void()> m_wake;
};
