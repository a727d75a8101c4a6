#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless through CTest; then builds and
# runs the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer
# (scripts/run-sanitized-tests.sh, in build-sanitize/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${KORVO_BUILD_DIR:-$top/build}" --output-on-failure -j"$(nproc)"
"$top/scripts/run-sanitized-tests.sh"
