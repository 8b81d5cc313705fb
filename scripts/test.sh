#!/usr/bin/env bash
# Builds everything and runs every test: unit, widget and end-to-end tests; the Settings.ini
# check against the Windows profile calls under Wine; each fuzz target for VORLANE_FUZZ_SECONDS
# (default 60, 0 skips them); then the unit tests again in a build with the address and
# undefined-behaviour sanitizers. First of all, the includes must follow the layers and every
# C and C++ file must be as clang-format leaves it.
# The Debian package is built and checked after the ctest run (tests/package/run.sh);
# VORLANE_PACKAGE_TEST=0 skips it. VORLANE_JOBS sets the number of parallel build and test jobs
# (default: all cores). Last, scripts/windows.sh builds and tests the Windows program under Wine.
# VORLANE_WINDOWS=0 skips all that needs Wine (the Settings.ini check and the Windows build).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/check-includes.sh
bash scripts/check-format.sh
bash scripts/deps.sh
jobs=${VORLANE_JOBS:-$(nproc)}

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

if [ "${VORLANE_PACKAGE_TEST:-1}" != 0 ]; then
    VORLANE_JOBS=$jobs bash tests/package/run.sh build
fi

if [ "${VORLANE_WINDOWS:-1}" != 0 ]; then
    bash scripts/deps.sh windows
    bash tests/profilediff/run.sh build
fi

fuzz_seconds=${VORLANE_FUZZ_SECONDS:-60}
if [ "$fuzz_seconds" -gt 0 ]; then
    bash tests/fuzz/run.sh "$fuzz_seconds"
fi

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVORLANE_SANITIZE=ON -DVORLANE_GUI=OFF
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -L unit

# The Windows build, its tests under Wine and the portable zip; VORLANE_WINDOWS=0 skips it.
if [ "${VORLANE_WINDOWS:-1}" != 0 ]; then
    bash scripts/windows.sh
fi
