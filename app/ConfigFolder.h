#pragma once

#include <QString>

// The console's folder of the operator's files: $XDG_CONFIG_HOME/korvo-console/,
// ~/.config/korvo-console/ by default.
QString ConsoleConfigFolder();

// The settings file of the axes in it: units, soft limits and what the console remembers.
QString DefaultAxisSettingsFile();
