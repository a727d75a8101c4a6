#pragma once

#include <QByteArray>
#include <QString>

// A host on the slave side of the simulated line with nothing but open(), termios and poll():
// what any serial program would see of the controller.
class TermiosClient
{
public:
    static constexpr int kDefaultTimeoutMs = 5000;
    static inline const QByteArray kAck = QByteArrayLiteral(">\r");

    TermiosClient() = default;
    TermiosClient(const TermiosClient&) = delete;
    TermiosClient& operator=(const TermiosClient&) = delete;
    ~TermiosClient();

    // Opens the device raw at 9600 baud 8N1, without making it the controlling terminal.
    bool Open(const QString& path);
    bool Write(const QByteArray& bytes);

    // Reads until count bytes have come or the time is up; returns what came.
    QByteArray Read(int count, int timeoutMs = kDefaultTimeoutMs);
    // Bytes that are waiting right now.
    QByteArray Pending();

    // Sends a command the console's way: a character, its acknowledgement, the next; then CR.
    // Returns every byte read for the characters; stops early when an answer is not ">\r".
    QByteArray SendCommand(const QByteArray& command);

    // The line is down: poll reports a hang-up, or a read ends the file or fails.
    bool HungUp();

private:
    int m_fd = -1;
};
