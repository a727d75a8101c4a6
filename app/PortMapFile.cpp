/*
 * Reads the operator's port map file and merges it with the command line's mappings. Each line
 * goes through ReadPortMapping, as --port does, and either maps a port or adds one problem, so a
 * bad line never stops the rest.
 */
#include "app/PortMapFile.h"

#include "app/ConfigFolder.h"
#include "app/PortMapping.h"
#include "link/line/TcpAddress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString DefaultPortMapFile()
{
    return QDir(ConsoleConfigFolder()).filePath(QStringLiteral("ports.conf"));
}

QStringList ReadPortMapFile(const QString& path, PortMap& ports)
{
    if (!QFileInfo::exists(path))
        return {};
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {QStringLiteral("%1: cannot be read: %2 (file ignored)")
                    .arg(path, QFileInfo(path).isDir() ? QStringLiteral("it is a folder") : file.errorString())};

    QStringList problems;
    int number = 0;
    while (!file.atEnd()) {
        // Counted before blank lines and comments are skipped, so the reported number is the
        // line's place in the file.
        ++number;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // A # counts only at the start of a line: in "1=/dev/ttyS0 # left" it becomes part of the
        // device's name.
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const PortMappingText mapping = ReadPortMapping(line);
        QString problem = mapping.problem;
        // The console may be started from anywhere, from the desktop's menu too; a device
        // relative to wherever that was would be a different one each time.
        if (mapping.ok() && !TcpAddress::IsTcp(mapping.device) && QDir::isRelativePath(mapping.device))
            problem = QStringLiteral("the device must be an absolute path, not '%1'").arg(mapping.device);
        if (problem.isEmpty())
            ports.Map(mapping.port, mapping.device, PortOrigin::File, path);
        else
            problems << QStringLiteral("%1:%2: %3 (line ignored)").arg(path).arg(number).arg(problem);
    }
    return problems;
}

PortMap OperatorPorts(const QString& file, const PortMap& commandLine, QStringList& problems)
{
    PortMap ports;
    problems = ReadPortMapFile(file, ports);
    // The overlay must follow the file, as the later mapping wins.
    ports.Overlay(commandLine);
    return ports;
}
