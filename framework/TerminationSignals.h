#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (a desktop logout, Ctrl+C, a terminal closed, kill) delivered
// through the event loop instead of ending the process on the spot: the handler only writes the
// signal's number into a pipe, and Received is emitted from the event loop once it reads it, so
// the program can end its work in order. One watcher at a time; the dispositions it replaced
// come back when it is destroyed.
class CTerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit CTerminationSignals(QObject* parent = nullptr);
    ~CTerminationSignals() override;

    // False when the pipe or the handlers could not be set up; the signals then keep their
    // former dispositions.
    bool IsWatching() const { return m_notifier != nullptr; }

signals:
    void Received(int signalNumber);

private:
    void TakePending();

    int m_readFd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
