#!/usr/bin/env bash
# Configures and builds the console, the simulated controller, the tests and the benchmarks.
# Extra arguments go to CMake's configuration (for example -DKORVO_SANITIZE=ON).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${KORVO_BUILD_DIR:-$top/build}"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
