#pragma once

// What the file system lets this user do with a device, whoever else holds it.

#include <QString>

// Whether this user may read and write the device (access(2), which a lock held by another
// program does not affect).
bool MayReadAndWrite(const QString& device);

// The group whose members may read and write the device (dialout, for the serial ports of
// Debian), or nothing when the device belongs to no such group.
QString GroupThatMayUse(const QString& device);
