#!/usr/bin/env bash
# Installs the Debian packages the console needs to build, run and be tested, when missing.
set -euo pipefail

# Building and running: the compiler, Qt, the X client headers and the keyboard extension's (the
# console watches its windows under X and asks X to repeat held keys as presses) and the input
# extension's (while a move command is being sent, the console reads the release, a lost hold or
# STOP from Qt's queue of X events, where the pointer's events are the input extension's), the
# Wayland client headers (while a move may run, the console asks the display server for round
# trips, under Wayland on Qt's display, which Qt 6.4 names only through its private headers:
# qt6-base-private-dev below), the fonts the offscreen tests draw with, Python for the icon
# script. Packaging and its checks: dpkg-dev
# (dpkg-shlibdeps finds the package's dependencies, dpkg-buildflags the hardening flags),
# desktop-file-utils and appstream (the desktop entry's and metadata's validators),
# groff-base (the manual pages' check), lintian (Debian's own checks of the package). A real X
# display for the suites that drive the program from outside: xvfb and xdotool, and xset
# (x11-xserver-utils) to turn X's repeat of held keys on; a Wayland compositor on that display and
# Qt's Wayland platform for the suite that runs the program under Wayland: weston, qt6-wayland. A
# window manager for the suite of the operator's window, since tooltips, the keyboard focus and
# message boxes behave under one as on a desktop: openbox; and xprop (x11-utils), which tells that
# suite a tooltip's window from the console's others.
# Qt's window-system interface, through which the tests deliver keys, touches and cancelled
# touches as a platform does, and whose queue the console looks at while it sends a move command:
# qt6-base-private-dev. The formatter that scripts/format.sh runs:
# clang-format. A real serial server, which the suite of a controller behind one runs in front of
# the simulated controller with the operator's guide's configuration: ser2net.
packages=(cmake make g++ pkg-config qt6-base-dev qt6-base-private-dev qt6-serialport-dev libgl-dev fonts-dejavu-core
          libxcb1-dev libxcb-xkb-dev libxcb-xinput-dev libwayland-dev python3 dpkg-dev desktop-file-utils appstream
          groff-base lintian xvfb xdotool x11-xserver-utils weston qt6-wayland openbox x11-utils clang-format
          ser2net)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null; then
    sudo=(sudo)
else
    echo "Missing packages: ${missing[*]}; run as root or install sudo." >&2
    exit 1
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
