#!/usr/bin/env bash
# The long fuzzing run: builds the fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ and runs each for a while, keeping its corpus in
# build-fuzz/corpus/TARGET and whatever made it fail in build-fuzz/artifacts/.
#
#     ./scripts/fuzz.sh [SECONDS per target, default 600] [TARGET...]
#
# A failing input replays with the same build (build-fuzz/tests/fuzz/TARGET FILE) or with the
# suite's own (build/tests/fuzz/TARGET FILE).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${KORVO_FUZZ_BUILD_DIR:-$top/build-fuzz}"
seconds="${1:-600}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_sim_model fuzz_command_text fuzz_transport)

"$top/scripts/install-deps.sh"
if ! command -v clang++ >/dev/null || ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null; then
    echo "Installing clang and libFuzzer"
    if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev
fi

CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVO_SANITIZE=ON \
    -DKORVO_FUZZ_ENGINE=libfuzzer >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$top/tests/fuzz/lsan.supp:print_suppressions=0"
failed=0
summary=()
for target in "${targets[@]}"; do
    dict="$top/tests/fuzz/dicts/${target#fuzz_}.dict"
    corpus="$build/corpus/$target"
    artifacts="$build/artifacts/$target/"
    mkdir -p "$corpus" "$artifacts"
    log="$build/$target.log"
    echo "== $target for $seconds s (log: $log)"
    status=0
    "$build/tests/fuzz/$target" -max_total_time="$seconds" -dict="$dict" -max_len=512 \
        -artifact_prefix="$artifacts" -print_final_stats=1 "$corpus" >"$log" 2>&1 || status=$?
    runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$' || echo "?")
    crashes=$(find "$artifacts" -type f | wc -l)
    coverage=$(grep -Eo 'cov: [0-9]+' "$log" | tail -1 || true)
    summary+=("$target: $runs executions, $crashes crashes, $coverage, corpus $(ls "$corpus" | wc -l) inputs")
    if [ "$status" -ne 0 ] || [ "$crashes" -ne 0 ]; then
        failed=1
        tail -40 "$log"
    fi
done
printf '%s\n' "${summary[@]}"
exit "$failed"
