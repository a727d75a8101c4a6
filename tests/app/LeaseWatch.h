#pragma once

// A console that its guardian ended for a lease it did not renew in time (plain/GuardianProtocol.h)
// fails a row in ways that do not say so: a window gone under xdotool, a move that never shows,
// the guardian's E on the line. The guardian says so where its words land: its notices for the
// operator (plain/OperatorNotices.h) or the standard error it shares with the console. A watch
// over such a file for the life of a row names the lease as the cause when the row fails.

#include "plain/GuardianProtocol.h"
#include "plain/OperatorNotices.h"

#include <QFile>
#include <QString>
#include <QTest>

class LeaseWatch
{
public:
    // By default the notices of the suite's own state folder.
    explicit LeaseWatch(const QString& file = QString::fromStdString(OperatorNotices::FilePath()))
        : m_file(file), m_mark(QFile(file).size())
    {
    }
    ~LeaseWatch()
    {
        if (QTest::currentTestFailed())
            NameTheLease();
    }
    LeaseWatch(const LeaseWatch&) = delete;
    LeaseWatch& operator=(const LeaseWatch&) = delete;

private:
    void NameTheLease() const
    {
        QFile file(m_file);
        if (!file.open(QIODevice::ReadOnly))
            return;
        // A file shorter than the mark is one that a console started since took and removed: all
        // of it is the row's.
        if (file.size() >= m_mark)
            file.seek(m_mark);
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.contains("stopped answering"))
                continue;
            qWarning("The lease ended a console in this row, which failed: its guardian found no renewal for "
                     "%lld ms (GuardianProtocol::kLeaseTime, renewed every %lld ms) and ended it: %s",
                     qlonglong(GuardianProtocol::kLeaseTime.count()),
                     qlonglong(GuardianProtocol::kLeaseRenewal.count()), line.constData());
        }
    }

    QString m_file;
    qint64 m_mark;
};
