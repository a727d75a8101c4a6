#include "app/GuardianNotices.h"

#include "plain/OperatorNotices.h"

#include <QFile>

namespace {

// A notice file grown past this is not the guardians' few lines; its end is what is recent.
constexpr qint64 kMaxNoticeBytes = 16 * 1024;

} // namespace

QString TakeGuardianNotices()
{
    const QString path = QFile::decodeName(QByteArray::fromStdString(OperatorNotices::FilePath()));
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    if (file.size() > kMaxNoticeBytes)
        file.seek(file.size() - kMaxNoticeBytes);
    const QString notices = QString::fromUtf8(file.readAll()).trimmed();
    file.close();
    file.remove();
    return notices;
}
