/*
 * Compares canonical paths, so links match however they or the device are spelled.
 */
#include "link/neighbours/StableNames.h"

#include <QDir>
#include <QFileInfo>

QStringList StableNamesOf(const QString& device, const QString& byIdFolder)
{
    const QString target = QFileInfo(device).canonicalFilePath();
    QStringList names;
    // Dangling links resolve to empty too and would match a missing device.
    if (target.isEmpty())
        return names;
    const QDir folder(byIdFolder);
    for (const QString& name : folder.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString path = folder.filePath(name);
        if (QFileInfo(path).canonicalFilePath() == target)
            names << path;
    }
    return names;
}
