#pragma once

#include "link/line/LineDevice.h"
#include "link/line/TcpAddress.h"

#include <chrono>

// A serial server's raw TCP port under the control (ser2net, a device server): the server relays
// every byte to and from its serial port, whose settings are configured on the server. No lock
// file: a serial server takes one client at a time, or is the operator's to share. A server that
// stops answering is a lost line within a few seconds, by the keepalive while the line is quiet
// and by the user time-out while bytes wait to be acknowledged, as a pulled adapter is.
class CTcpDevice : public CLineDevice
{
public:
    // The host's name is looked up and the connection made within this: the window waits no
    // longer for a server that is not there.
    static constexpr std::chrono::milliseconds kConnectTimeout{3000};
    // A quiet connection is probed after this idle time, then at this interval; this many
    // unanswered probes end it.
    static constexpr std::chrono::seconds kKeepAliveIdle{1};
    static constexpr std::chrono::seconds kKeepAliveInterval{1};
    static constexpr int kKeepAliveProbes = 3;
    // Bytes sent and not acknowledged by the server for this long end the connection.
    static constexpr std::chrono::milliseconds kUserTimeout{3000};
    // A serial server may gather what its serial port receives for a few byte times before it
    // sends it on (ser2net does, unless told otherwise); on top of the network's round trip, an
    // answer may come this much later than on a direct line.
    static constexpr std::chrono::milliseconds kServerHolds{20};

    ~CTcpDevice() override { Close(); }

    bool TakesLockFile() const override { return false; }
    bool MayReturn() const override { return false; }
    std::optional<CommOpenResult> CheckBeforeOpening(const QString& where) override;
    CommOpenResult Open(const QString& where) override;
    CommOpenResult Apply(const LineSettings& settings, const QString& settingsText) override;
    void Prepare() override {}
    void Close() override;

    int Descriptor() const override { return m_fd; }
    ssize_t Write(const char* bytes, std::size_t count) override;
    TtyReadOutcome Read(const std::function<void(const char* bytes, std::size_t count)>& take) override;
    bool FlushInput() override;
    void FlushOutput() override {}

    // What the server may hold back, and twice the round trip the connection took to make: an
    // answer crosses the network after its command did.
    std::chrono::milliseconds HoldsFor() const override { return m_holdsFor; }
    QString Describe() const override;
    QString DescribeLoss(Loss loss) override;

private:
    CommOpenResult Connect(const QString& where, const TcpAddress& address);

    int m_fd = -1;
    // The error that ended the connection, 0 for the server's orderly close.
    int m_lossError = 0;
    std::chrono::milliseconds m_holdsFor{0};
};
