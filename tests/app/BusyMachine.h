#pragma once

#include <QProcess>
#include <QThread>

#include <memory>
#include <vector>

// Every processor kept busy by a process of its own, for as long as this lives: the machine of a
// shared build server, on which a console must still renew its lease in time.
class BusyMachine
{
public:
    BusyMachine()
    {
        for (int i = 0; i < QThread::idealThreadCount(); ++i) {
            auto& burner = m_burners.emplace_back(std::make_unique<QProcess>());
            burner->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        }
    }
    ~BusyMachine()
    {
        for (auto& burner : m_burners) {
            burner->kill();
            burner->waitForFinished();
        }
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;

private:
    std::vector<std::unique_ptr<QProcess>> m_burners;
};
