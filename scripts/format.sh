#!/usr/bin/env bash
# Formats the tree's C++ sources by .clang-format, or with --check lists the files that it would
# change and fails when there are any. The formatter is pinned to Debian 12's clang-format 14:
# another version may lay out the same source differently.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
format=${CLANG_FORMAT:-clang-format}
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
    unformatted=()
    for source in "${sources[@]}"; do
        "$format" --style=file "$source" | cmp -s - "$source" || unformatted+=("$source")
    done
    [ ${#unformatted[@]} -eq 0 ] && exit 0
    printf 'Not formatted by .clang-format: %s\n' "${unformatted[@]}" >&2
    exit 1
fi
"$format" --style=file -i "${sources[@]}"
