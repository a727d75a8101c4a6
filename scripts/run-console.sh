#!/usr/bin/env bash
# Installs what is missing, builds, and starts the console on the built-in simulated controller.
# Extra arguments go to the console (for example --port 2=/dev/ttyUSB0).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "There is no display to show the console on (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
    echo "Run this from a desktop session, or under a virtual display: xvfb-run $0" >&2
    exit 1
fi
exec "${KORVO_BUILD_DIR:-$top/build}/app/korvo-console" --simulate "$@"
