#pragma once

#include "link/portmap/PortMap.h"

#include <QString>
#include <QStringList>

// The operator's port map: $XDG_CONFIG_HOME/korvo-console/ports.conf, ~/.config/... by default.
// The console reads it and never writes it.
QString DefaultPortMapFile();

// Maps the ports that the file's "N=DEVICE" lines name (blank lines and lines starting with #
// aside); a later line for the same port wins. A line that cannot be read is left out and
// reported as "FILE:LINE: what is wrong (line ignored)"; the rest of the file still counts. A missing file maps
// nothing and is no problem.
QStringList ReadPortMapFile(const QString& path, PortMap& ports);

// The ports as the operator set them up: the defaults, then the port map file, then the command
// line's mappings, which win. The file's unreadable lines go to problems.
PortMap OperatorPorts(const QString& file, const PortMap& commandLine, QStringList& problems);
