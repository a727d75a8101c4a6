#include "app/ConfigFolder.h"

#include <QDir>

QString ConsoleConfigFolder()
{
    // A relative XDG_CONFIG_HOME is invalid and to be ignored; Qt's standard paths would take it
    // from the working folder.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::home().filePath(QStringLiteral(".config"));
    return QDir(config).filePath(QStringLiteral("korvo-console"));
}

QString DefaultAxisSettingsFile()
{
    return QDir(ConsoleConfigFolder()).filePath(QStringLiteral("axes.json"));
}
