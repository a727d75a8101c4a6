#!/usr/bin/env bash
# Builds the whole suite with AddressSanitizer and UndefinedBehaviorSanitizer into a folder of its
# own and runs it through CTest, offscreen. Any report (a memory error, undefined behaviour, a
# leak at exit) ends the program that made it with a failure, and so fails its test; the only
# suppressions are proven leaks of third-party libraries (tests/fuzz/lsan.supp).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${KORVO_SANITIZE_BUILD_DIR:-$top/build-sanitize}"
"$top/scripts/install-deps.sh"
KORVO_BUILD_DIR="$build" "$top/scripts/build.sh" -DKORVO_SANITIZE=ON
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="exitcode=23:suppressions=$top/tests/fuzz/lsan.supp:print_suppressions=0"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
