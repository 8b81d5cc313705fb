#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for SECONDS seconds, starting from its seed
# corpus. Prints the executions and the time of each target; exits non-zero when a target finds
# a crash or a broken rule (its input is kept as an artifact in the build folder).
#
#   bash tests/fuzz/run.sh 60
#
# BUILD_DIR chooses the build folder (default: build-fuzz at the top of the source tree).
set -euo pipefail

seconds=${1:-}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
    echo "usage: $0 SECONDS" >&2
    exit 2
fi

cd "$(dirname "$0")/../.."
root=$(pwd)
build=${BUILD_DIR:-$root/build-fuzz}
targets=(fuzz_profile fuzz_controller)

command -v clang++ >/dev/null 2>&1 || bash scripts/deps.sh
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLANE_FUZZ=ON \
    -DVORLANE_GUI=OFF -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

status=0
summary=()
for target in "${targets[@]}"; do
    # New inputs go to a working copy; the seeds in the source tree stay as they are.
    corpus="$build/fuzz-corpus/$target"
    artifacts="$build/fuzz-artifacts/$target"
    log="$build/fuzz-logs/$target.log"
    mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"

    echo "== $target: $seconds s"
    set +e
    "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$corpus" "$root/tests/fuzz/corpus/$target" >"$log" 2>&1
    rc=$?
    set -e

    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
    line="$target: ${runs:-?} executions in ${took:-?} s (${rate:-?}/s)"
    if [ "$rc" -ne 0 ]; then
        status=1
        line="$line: FAILED (status $rc), see $log"
        grep -E '^(fuzz_[a-z]+:|SUMMARY:|artifact_prefix=|==[0-9]+==ERROR)' "$log" || tail -n 30 "$log"
    fi
    echo "$line"
    summary+=("$line")
done

echo "== summary"
printf '%s\n' "${summary[@]}"
exit "$status"
