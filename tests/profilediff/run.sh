#!/usr/bin/env bash
# Runs the Settings.ini differential test: builds the Windows side (tests/profilediff/
# wineprofile.c) with MinGW-w64, starts a Wine prefix of its own in a temporary folder and runs
# build/tests/profilediff against it.
#   tests/profilediff/run.sh BUILD_FOLDER
# VORLANE_PROFILEDIFF_FILES sets the number of generated files (default 2000),
# VORLANE_PROFILEDIFF_SEED their seed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: run.sh BUILD_FOLDER}" && pwd)"

cc=""
for candidate in x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-gcc; do
    if command -v "$candidate" >/dev/null; then cc="$candidate"; break; fi
done
[ -n "$cc" ] || { echo "profilediff: no MinGW-w64 compiler (scripts/deps.sh installs it)" >&2; exit 2; }
command -v wine >/dev/null || { echo "profilediff: no wine (scripts/deps.sh installs it)" >&2; exit 2; }
[ -x "$build/tests/profilediff" ] || { echo "profilediff: $build/tests/profilediff is not built" >&2; exit 2; }

mkdir -p "$build/profilediff"
exe="$build/profilediff/wineprofile.exe"
"$cc" -O2 -Wall -Wextra -Werror -static -o "$exe" "$here/wineprofile.c"

# On a memory file system when there is one: every save of our side is flushed to disk.
scratch_root=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_root=/dev/shm
scratch="$(mktemp -d "$scratch_root/vorlane-profilediff.XXXXXX")"
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$scratch"
}
trap cleanup EXIT
wineboot -i >/dev/null 2>&1

"$build/tests/profilediff" "$exe" "$scratch/work"
