#!/usr/bin/env bash
# CTest's launcher for the Windows build's tests under Wine (tests/CMakeLists.txt registers them).
#
#   launch.sh run QT-BIN PROGRAM.exe [ARGS...]   one cross-built test program
#   launch.sh template RUN-FOLDER                the Wine prefix that the tests' prefixes copy
#   launch.sh unzip RUN-FOLDER ZIP EXE           the Windows zip, unpacked for the user stories
#   launch.sh cleanup RUN-FOLDER
#
# "run" gives the program a Wine prefix of its own (copied from RUN-FOLDER/template when the
# fixture made one, else made new), an Xvfb display of its own and the Qt DLLs through WINEPATH,
# runs it with Qt's Windows platform, as a user's program would, and ends and removes all of it
# afterwards. With VORLANE_WINE_SIM naming the controller simulator, the program also gets three
# COM ports on simulators of its own: COM12 (a number above 9, which Windows reaches only through
# its device namespace) on a controller in state 5 at level 150, COM8 on one that hangs up after
# the first byte, and COM7 on a far end that holds the line with XOFF (VORLANE_TEST_PORT,
# VORLANE_TEST_HANGUP_PORT, VORLANE_TEST_HELD_PORT, VORLANE_TEST_SIMLOG).
#
# "template" makes RUN-FOLDER/template (a prefix takes about ten seconds to make, a copy a
# fraction of that); "unzip" unpacks the zip into RUN-FOLDER/unzipped as a user does, after
# checking that it is not older than the EXE it packs; "cleanup" ends the template's Wine and
# removes RUN-FOLDER.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine.sh"

# Below the test's CTest timeout (300 s), so that the launcher still cleans up after a hang.
limit=${VORLANE_WINE_TIMEOUT:-290}

template() {
    local run=$1
    rm -rf "$run/template"
    wine_template "$run/template"
    echo "Wine template prefix in $run/template"
}

unzip_program() {
    local run=$1 zip=$2 exe=$3
    [ -f "$zip" ] || { echo "no $zip: scripts/windows.sh --package packs it" >&2; exit 1; }
    if [ "$exe" -nt "$zip" ]; then
        echo "$zip is older than $exe: scripts/windows.sh --package packs it again" >&2
        exit 1
    fi
    rm -rf "$run/unzipped"
    mkdir -p "$run/unzipped"
    (cd "$run/unzipped" && unzip -q "$zip")
    echo "$(basename "$zip") unpacked in $run/unzipped"
}

cleanup() {
    local run=$1
    [ -d "$run/template" ] && wine_end "$run/template"
    rm -rf "$run"
}

run() {
    local qtbin=$1 exe=$2
    shift 2
    # Globals: the clean-up runs when the script ends, after this function's locals are gone.
    name=$(basename "$exe" .exe)
    work=$(mktemp -d "${TMPDIR:-/tmp}/vorlane-wine-$name-XXXXXX")
    prefix=$work/prefix
    helpers=()
    finish() {
        wine_end "$prefix"
        [ ${#helpers[@]} -eq 0 ] || kill "${helpers[@]}" 2>/dev/null || true
        wait 2>/dev/null || true
        rm -rf "$work"
    }
    trap finish EXIT

    local template=${VORLANE_WINE_TEMPLATE:-}
    if [ -n "$template" ] && [ -f "$template/system.reg" ]; then
        wine_prefix "$template" "$prefix"
    else
        wine_template "$prefix"
    fi

    # Nothing started here keeps CTest's output open: it waits for that to end.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" </dev/null \
        >"$work/xvfb.log" 2>&1 &
    helpers+=($!)
    local display="" i
    for i in $(seq 200); do
        display=$(head -n1 "$work/display" 2>/dev/null || true)
        [ -n "$display" ] && break
        sleep 0.05
    done
    [ -n "$display" ] || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
    local env=(WINEPREFIX="$prefix" WINEPATH="$(winpath "$qtbin")" DISPLAY=":$display")

    if [ -n "${VORLANE_WINE_SIM:-}" ]; then
        "$VORLANE_WINE_SIM" --state 5 --level 150 --link "$work/line" --log "$work/sim.log" \
            </dev/null >"$work/sim.out" 2>&1 &
        helpers+=($!)
        "$VORLANE_WINE_SIM" --hangup-after-bytes 1 --link "$work/hangup" --log "$work/hangup.log" \
            </dev/null >"$work/hangup.out" 2>&1 &
        helpers+=($!)
        # A line whose far end holds it: XOFF again and again.
        printf 'while true; do printf "\\023"; sleep 0.05; done\n' >"$work/xoff.sh"
        socat pty,raw,echo=0,link="$work/held" exec:"sh $work/xoff.sh" </dev/null >/dev/null 2>&1 &
        helpers+=($!)
        for i in $(seq 200); do
            [ -e "$work/line" ] && [ -e "$work/hangup" ] && [ -e "$work/held" ] && break
            sleep 0.05
        done
        wine_map_port "$prefix" 12 "$work/line"
        wine_map_port "$prefix" 8 "$work/hangup"
        wine_map_port "$prefix" 7 "$work/held"
        env+=(VORLANE_TEST_PORT=12 VORLANE_TEST_HANGUP_PORT=8 VORLANE_TEST_HELD_PORT=7
              VORLANE_TEST_SIMLOG="$(winpath "$work/sim.log")")
    fi

    # QtTest writes its report to a file: Wine's console output does not keep the order of
    # the program's lines with what Wine itself prints.
    local status=0
    env "${env[@]}" timeout -k 5 "$limit" wine "$exe" -o "$(winpath "$work")\\report.txt,txt" "$@" \
        >"$work/wine.out" 2>&1 || status=$?
    tr -d '\r' <"$work/report.txt" 2>/dev/null || true
    if [ "$status" -ne 0 ]; then
        [ "$status" -eq 124 ] && echo "$name: no end after $limit s" >&2
        echo "---- what Wine printed (exit $status)" >&2
        tail -n 30 "$work/wine.out" >&2
    fi
    return "$status"
}

case "${1:-}" in
    run) shift; run "$@" ;;
    template) shift; template "$@" ;;
    unzip) shift; unzip_program "$@" ;;
    cleanup) shift; cleanup "$@" ;;
    *) echo "usage: launch.sh run QT-BIN PROGRAM.exe [ARGS...] | template RUN | unzip RUN ZIP EXE" \
            "| cleanup RUN" >&2
       exit 2 ;;
esac
