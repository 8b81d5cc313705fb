#!/usr/bin/env bash
# Builds everything and runs every test: unit, widget and end-to-end tests; the Settings.ini
# check against the Windows profile calls under Wine (VORLANE_WINDOWS=0 skips it); each fuzz
# target for VORLANE_FUZZ_SECONDS (default 60, 0 skips them); then the unit tests again in a
# build with the address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

if [ "${VORLANE_WINDOWS:-1}" != 0 ]; then
    bash tests/profilediff/run.sh build
fi

fuzz_seconds=${VORLANE_FUZZ_SECONDS:-60}
if [ "$fuzz_seconds" -gt 0 ]; then
    bash tests/fuzz/run.sh "$fuzz_seconds"
fi

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVORLANE_SANITIZE=ON -DVORLANE_GUI=OFF
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -L unit
