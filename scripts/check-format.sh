#!/usr/bin/env bash
# Checks that every C and C++ file in the tree is as clang-format (the .clang-format at the root)
# would leave it. Prints the files that differ and fails when there is one; `--fix` formats
# them instead.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null; then
    bash scripts/deps.sh clang-format
fi

mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.c')
if [ "${1:-}" = --fix ]; then
    clang-format -i -- "${files[@]}"
    exit 0
fi

unformatted=()
for file in "${files[@]}"; do
    if ! clang-format --dry-run -Werror -- "$file" >/dev/null 2>&1; then
        unformatted+=("$file")
    fi
done
if [ ${#unformatted[@]} -gt 0 ]; then
    printf '%s: not formatted (scripts/check-format.sh --fix formats it)\n' "${unformatted[@]}"
    exit 1
fi
