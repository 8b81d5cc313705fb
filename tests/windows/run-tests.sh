#!/usr/bin/env bash
# Runs the Windows build's unit and widget tests under Wine, each in a Wine prefix of its own,
# several at a time, and prints each program's totals and the sum.
#
#   tests/windows/run-tests.sh BUILD-WINDOWS SIMULATOR [QT-BIN]
#
# BUILD-WINDOWS is the cross-build folder (its tests/*.exe are run), SIMULATOR the controller
# simulator of the Linux build, QT-BIN the folder with the Qt and MinGW DLLs (default
# /opt/qt6-mingw64/bin). Each program runs on an Xvfb display of its own with Qt's Windows
# platform, as a user's program would, fonts and frames included; the serial line's test gets
# two COM ports on simulators of its own.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine.sh"

build=$(readlink -f "$1")
sim=$(readlink -f "$2")
qtbin=${3:-/opt/qt6-mingw64/bin}
jobs=${VORLANE_WINE_JOBS:-$(( $(nproc) > 8 ? 8 : $(nproc) ))}

work=$(mktemp -d /tmp/vorlane-wine-tests-XXXXXX)
cleanup() {
    local p
    for p in "$work"/prefix-*; do [ -d "$p" ] && wine_end "$p"; done
    [ -n "$(jobs -p)" ] && kill $(jobs -p) 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

wine_template "$work/template"

run_one() {
    local exe=$1 name prefix status helpers=()
    name=$(basename "$exe" .exe)
    prefix=$work/prefix-$name
    wine_prefix "$work/template" "$prefix"
    local display
    Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$work/$name.display" 2>"$work/$name.xvfb" &
    helpers+=($!)
    local i
    for i in $(seq 100); do
        display=$(head -n1 "$work/$name.display" 2>/dev/null || true)
        [ -n "$display" ] && break
        sleep 0.05
    done
    local env=(WINEPREFIX="$prefix" WINEPATH="$(winpath "$qtbin")" DISPLAY=":$display")
    if [ "$name" = widget_winserialline ]; then
        "$sim" --state 5 --level 150 --link "$work/$name.line" --log "$work/$name.sim.log" \
            </dev/null >"$work/$name.sim.out" 2>&1 &
        helpers+=($!)
        "$sim" --hangup-after-bytes 1 --link "$work/$name.hangup" --log "$work/$name.hangup.log" \
            </dev/null >"$work/$name.hangup.out" 2>&1 &
        helpers+=($!)
        # A line whose far end holds it: XOFF again and again.
        printf 'while true; do printf "\\023"; sleep 0.05; done\n' >"$work/$name.xoff.sh"
        socat pty,raw,echo=0,link="$work/$name.held" exec:"sh $work/$name.xoff.sh" \
            </dev/null >/dev/null 2>&1 &
        helpers+=($!)
        for i in $(seq 100); do
            [ -e "$work/$name.line" ] && [ -e "$work/$name.hangup" ] && [ -e "$work/$name.held" ] && break
            sleep 0.05
        done
        # A number above 9, which Windows reaches only through its device namespace.
        wine_map_port "$prefix" 12 "$work/$name.line"
        wine_map_port "$prefix" 8 "$work/$name.hangup"
        wine_map_port "$prefix" 7 "$work/$name.held"
        env+=(VORLANE_TEST_PORT=12 VORLANE_TEST_HANGUP_PORT=8 VORLANE_TEST_HELD_PORT=7
              VORLANE_TEST_SIMLOG="$(winpath "$work/$name.sim.log")")
    fi
    status=0
    (cd "$build/tests" && env "${env[@]}" timeout 300 wine "$exe" \
        -o "$(winpath "$work")\\$name.txt,txt" >"$work/$name.out" 2>&1) || status=$?
    wine_end "$prefix"
    [ ${#helpers[@]} -eq 0 ] || kill "${helpers[@]}" 2>/dev/null || true
    echo "$status" > "$work/$name.status"
}

exes=("$build"/tests/*.exe)
[ -e "${exes[0]}" ] || { echo "no test programs in $build/tests" >&2; exit 1; }
running=0
for exe in "${exes[@]}"; do
    run_one "$exe" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
done
wait || true

passed=0
failed=0
bad=()
for exe in "${exes[@]}"; do
    name=$(basename "$exe" .exe)
    status=$(cat "$work/$name.status" 2>/dev/null || echo "?")
    totals=$(grep -h '^Totals:' "$work/$name.txt" 2>/dev/null || true)
    p=$(sed -n 's/^Totals: \([0-9]*\) passed.*/\1/p' <<<"$totals")
    f=$(sed -n 's/^Totals: [0-9]* passed, \([0-9]*\) failed.*/\1/p' <<<"$totals")
    printf '%-28s %s%s\n' "$name" "${totals:-no results}" "$([ "$status" = 0 ] || echo " (exit $status)")"
    passed=$((passed + ${p:-0}))
    failed=$((failed + ${f:-0}))
    if [ "$status" != 0 ] || [ -z "$totals" ]; then
        bad+=("$name")
        echo "---- $name"
        grep -E '^(FAIL!|QFATAL|QCRITICAL)|failure location|Actual|Expected' "$work/$name.txt" 2>/dev/null | head -40 || true
        tail -20 "$work/$name.out" 2>/dev/null || true
    fi
done
echo "windows: $passed passed, $failed failed"
[ ${#bad[@]} -eq 0 ] || { echo "Windows tests that failed: ${bad[*]}" >&2; exit 1; }
