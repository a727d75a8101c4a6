#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

// A USB-serial adapter between the host and a controller's line, on a pseudo-terminal of its
// own: the host opens SlavePath() as its serial port, and the stand-in relays to the device it
// was started on (the simulated controller's). What the host sends goes on at once; what the
// controller sends is held as an FTDI adapter holds it with its latency timer: the adapter hands
// received bytes to the host in a packet each time the timer, counted from the last packet, runs
// out, so a byte waits up to one timer. A timer of 0 relays at once, as a direct line.
class AdapterStandIn
{
public:
    AdapterStandIn() = default;
    ~AdapterStandIn();
    AdapterStandIn(const AdapterStandIn&) = delete;
    AdapterStandIn& operator=(const AdapterStandIn&) = delete;

    // Opens the pseudo-terminal pair in raw mode, keeps its slave side open (so the line stays up
    // while no host has it open), opens the controller's device and starts relaying. Once only.
    bool Start(const QString& controllerDevice, std::chrono::milliseconds latencyTimer, QString* error = nullptr);
    void Stop();

    QString SlavePath() const { return m_slavePath; }

private:
    void Run();
    void CloseAll();

    std::chrono::milliseconds m_latencyTimer{0};
    int m_master = -1;     // the host's side
    int m_slave = -1;      // held open
    int m_controller = -1; // the controller's device
    int m_wake = -1;       // an eventfd that ends the relay
    QString m_slavePath;
    std::atomic<bool> m_stopRequested{false};
    std::thread m_thread;
};
