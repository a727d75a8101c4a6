#pragma once

#include <QString>
#include <QStringList>

// The names under byIdFolder that lead to device, sorted: the /dev/serial/by-id/ names of an
// adapter, which stay the same whichever socket it is plugged into.
QStringList StableNamesOf(const QString& device, const QString& byIdFolder = QStringLiteral("/dev/serial/by-id"));
