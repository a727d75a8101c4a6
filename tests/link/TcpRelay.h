#pragma once

#include <QString>

#include <atomic>
#include <thread>

// A stand-in for a serial server's raw TCP port, as ser2net serves one: it listens on the
// loopback, takes one client at a time (another is turned away at once), and relays every byte
// between the client and a serial device, here the simulated controller's pseudo-terminal. What
// the device sends while nobody is connected is dropped. The suite can end the connection from
// the server's side, by an orderly close or a reset.
class TcpRelay
{
public:
    TcpRelay() = default;
    ~TcpRelay() { Stop(); }
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    // Opens the device, raw, and starts listening; false, with a warning, when either failed.
    bool Start(const QString& device);
    void Stop();

    // What a port is mapped to for this server: "tcp:127.0.0.1:PORT".
    QString Address() const;
    int Port() const { return m_port; }
    // Connections taken so far.
    int Accepted() const { return m_accepted.load(); }
    bool HasClient() const { return m_connected.load(); }

    // The server closes the client's connection (its FIN), or resets it (an RST), and then
    // waits for the next client.
    void CloseClient() { Tell('c'); }
    void ResetClient() { Tell('r'); }

private:
    void Tell(char command);
    void Run();

    int m_listener = -1;
    int m_device = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::atomic<int> m_accepted{0};
    std::atomic<bool> m_connected{false};
    std::thread m_thread;
};
