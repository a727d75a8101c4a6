#pragma once

#include "sim/KorvoModel.h"
#include "sim/SimFaults.h"
#include "sim/SimTrace.h"

#include <QMutex>
#include <QString>

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

struct SimEndpointConfig {
    bool pacing = true;
    SimModelConfig model;
    // Every byte of the line kept in memory for Trace() to give back: for tests, since the record
    // grows with every byte. Off, the endpoint runs for as long as it likes on flat memory; a
    // trace streamed to a file (Trace().StreamTo()) keeps nothing in memory either way.
    bool keepTrace = false;
};

// The simulated controller on a pseudo-terminal: the host opens SlavePath() as its serial port.
// A thread of the endpoint's own takes the host's bytes, feeds them to the model with the
// monotonic clock's time and writes the controller's answers back. With pacing on, bytes move
// no faster than a 9600-baud 8N1 line carries them, in each direction: a byte reaches the
// controller one frame after it arrived or after the byte before it, and the controller's bytes
// leave one frame apart, so a command character is acknowledged about three frames (3.1 ms)
// after the host wrote it. Without pacing, answers go out as soon as the thread has them.
// A controller byte is in the kept trace before the host can read it; a host byte is in it from the
// moment the controller takes it. A host that has read an answer can therefore look at the trace
// at once, and one that has only written must wait for its bytes to show up.
class SimEndpoint
{
public:
    // One frame of 9600 baud 8N1: start bit, 8 data bits, stop bit.
    static constexpr std::chrono::nanoseconds kByteTime{1'041'667};

    explicit SimEndpoint(const SimEndpointConfig& config = {});
    ~SimEndpoint();
    SimEndpoint(const SimEndpoint&) = delete;
    SimEndpoint& operator=(const SimEndpoint&) = delete;

    // Opens the pseudo-terminal pair in raw mode at 9600 baud, keeps the slave side open (so the
    // line stays up while no host has it open) and starts the thread. Once only.
    bool Start(QString* error = nullptr);
    // Stops the thread, closes the pseudo-terminal and finishes the trace's file. Harmless twice.
    void Stop();
    bool IsRunning() const { return m_running; } // between Start and Stop, unplugged or not
    bool IsUnplugged() const { return m_unplugged; }
    QString SlavePath() const { return m_slavePath; }

    SimTrace& Trace() { return m_trace; }
    SimFaults& Faults() { return m_faults; }

    // The model as it stands at this moment.
    qint64 Position(int axis) const;
    quint8 StatusByte(int axis) const;
    bool IsMoving(int axis) const;
    int UnknownCommandCount() const;
    void SetPosition(int axis, qint64 counter);

    void SetPacing(bool on) { m_pacing = on; }
    bool Pacing() const { return m_pacing; }

    // Now, on the scale of the trace's stamps: monotonic nanoseconds since the start.
    qint64 NowNs() const;

private:
    struct TimedByte {
        quint8 byte;
        qint64 dueNs;
        // A byte that must reach the host apart from the one before it (a split answer) leaves
        // at least this long after that one was actually written, however late that was.
        qint64 gapNs = 0;
    };

    void Run();
    void SyncModel(qint64 timeNs) const;
    void TakeHostByte(quint8 byte, qint64 dueNs, qint64 nowNs);
    void Answer(const QByteArray& bytes, bool reply, qint64 readyNs, const SimFaultSettings& faults);
    void Queue(quint8 byte, qint64 readyNs, qint64 gapNs = 0);
    bool WriteDue(qint64 nowNs);
    void Unplug(qint64 nowNs);
    void CloseLine();

    SimEndpointConfig m_config;
    SimTrace m_trace;
    SimFaults m_faults;

    // Time moves on for the model whenever anybody looks at it.
    mutable QMutex m_modelMutex;
    mutable KorvoModel m_model;

    std::chrono::steady_clock::time_point m_start;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_unplugged{false};
    std::atomic<bool> m_pacing;
    std::thread m_thread;
    int m_master = -1;
    int m_slave = -1;
    int m_wake = -1; // an eventfd that interrupts the thread's wait
    QString m_slavePath;

    // Owned by the thread while it runs.
    std::deque<TimedByte> m_incoming;
    std::deque<TimedByte> m_outgoing;
    qint64 m_lastIncomingNs = 0;
    qint64 m_lastOutgoingNs = 0;
    qint64 m_lastWrittenNs = 0;
    bool m_writeBlocked = false;
    bool m_pullLine = false;
};
