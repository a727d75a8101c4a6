#!/usr/bin/env bash
# The long run of the random operator: so many seeded actions at the console, offscreen, against
# simulated controllers with random faults and pulled adapters, the invariants checked throughout.
#
#     ./scripts/random-operator.sh [ACTIONS, default 50000] [SEED, default 1]
#
# The same seed gives the same actions; the figures are printed at the end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
# Qt Test ends a test function after five minutes unless told otherwise.
export QTEST_FUNCTION_TIMEOUT="${QTEST_FUNCTION_TIMEOUT:-86400000}"
export KORVO_OPERATOR_ACTIONS="${1:-50000}"
export KORVO_OPERATOR_SEED="${2:-1}"
exec "${KORVO_BUILD_DIR:-$top/build}/tests/operator/tst_random_operator"
