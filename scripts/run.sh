#!/usr/bin/env bash
# Builds Vorlane and starts it.
#   scripts/run.sh            against the controller simulator (no hardware needed)
#   scripts/run.sh PORT       against a real controller: PORT is a number (2 = COM2 on Windows,
#                             /dev/ttyS1 on Linux) or a device path such as /dev/ttyUSB0
# Without a desktop (no DISPLAY) it starts a virtual one (Xvfb with a tray) and says where.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target vorlane vorlane-controller-sim

# The program keeps Settings.ini beside itself, so it runs from a folder of its own.
rundir="$root/run"
mkdir -p "$rundir"
cp build/vorlane "$rundir/vorlane"

pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

if [ -z "${DISPLAY:-}" ]; then
    display=:${VORLANE_DISPLAY:-77}
    Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$rundir/xvfb.log" 2>&1 &
    pids+=($!)
    export DISPLAY=$display
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    trayer --edge bottom --align right --widthtype request --height 24 >/dev/null 2>&1 &
    pids+=($!)
    echo "No desktop here: started a virtual one on DISPLAY=$display."
    echo "  Screenshot: DISPLAY=$display import -window root shot.png"
fi

if [ $# -ge 1 ]; then
    port=$1
    if [ -f "$rundir/Settings.ini" ]; then
        echo "Using $rundir/Settings.ini; writing COM=$port into it."
    fi
    printf '[Port]\nCOM=%s\nSpeed=%s\n' "$port" "${VORLANE_SPEED:-38400}" >"$rundir/Settings.ini"
else
    # The simulator plays the controller on a pseudo-terminal; the link keeps its name stable.
    link="$rundir/controller"
    build/vorlane-controller-sim --link "$link" --state 5 --level 150 \
        --log "$rundir/controller.log" >"$rundir/sim.out" &
    pids+=($!)
    for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
    printf '[Port]\nCOM=%s\nSpeed=38400\n' "$link" >"$rundir/Settings.ini"
    echo "Controller simulator on $link; what crosses the line: $rundir/controller.log"
fi

echo "Starting $rundir/vorlane (tray icon \"Vorlane\"; right-click it for the menu, \"Выход\" ends it)."
"$rundir/vorlane"
