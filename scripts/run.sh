#!/usr/bin/env bash
# Builds Vorlane and starts it.
#   scripts/run.sh            against the controller simulator (no hardware needed)
#   scripts/run.sh PORT       against a real controller: PORT is a number (2 = COM2 on Windows,
#                             /dev/ttyS1 on Linux) or a device path such as /dev/ttyUSB0
# Without a desktop (no DISPLAY) it starts a virtual one (Xvfb with a tray) on a display that
# Xvfb picks itself, and says which. Each run has a folder of its own (run/, else run-2/, ...),
# so two runs at once do not meet. The simulator takes commands through the named pipe
# run/controller, for example `echo hangup > run/controller` and `echo back > run/controller`.
#   VORLANE_BUILD_DIR   the build folder (default build/)
#   VORLANE_NO_BUILD=1  use the programs already built there
#   VORLANE_RUN_BASE    where the run folders go (default: run beside this script's folder)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${VORLANE_BUILD_DIR:-$root/build}

if [ "${VORLANE_NO_BUILD:-0}" != 1 ]; then
    bash scripts/deps.sh
    # One build at a time in the one build folder.
    mkdir -p "$build"
    (
        flock 9
        cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
        cmake --build "$build" -j "$(nproc)" --target vorlane vorlane-controller-sim
    ) 9>"$build/.run-build.lock"
fi

# The program keeps Settings.ini beside itself, so it runs from a folder of its own: the first
# one that no other run holds.
base=${VORLANE_RUN_BASE:-$root/run}
rundir=""
for n in $(seq 1 50); do
    candidate=$base
    [ "$n" -gt 1 ] && candidate=$base-$n
    mkdir -p "$candidate"
    exec 8>"$candidate/.in-use"
    if flock -n 8; then
        rundir=$candidate
        break
    fi
    exec 8>&-
done
[ -n "$rundir" ] || { echo "run.sh: no free run folder beside $base" >&2; exit 1; }
cp "$build/vorlane" "$rundir/vorlane"

pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The toolkit wants a runtime folder that only this user can enter.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/vorlane-runtime.XXXXXX")
    chmod 700 "$XDG_RUNTIME_DIR"
    export XDG_RUNTIME_DIR
    trap 'cleanup; rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi

if [ -z "${DISPLAY:-}" ]; then
    # Xvfb picks a free display itself and writes its number into the pipe.
    fifo="$rundir/.displayfd"
    rm -f "$fifo"
    mkfifo "$fifo"
    Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$fifo" >"$rundir/xvfb.log" 2>&1 &
    pids+=($!)
    number=""
    read -r -t 10 number <"$fifo" || true
    rm -f "$fifo"
    if [ -z "$number" ] || ! kill -0 "${pids[-1]}" 2>/dev/null; then
        echo "run.sh: Xvfb did not start; see $rundir/xvfb.log" >&2
        exit 1
    fi
    export DISPLAY=:$number
    trayer --edge bottom --align right --widthtype request --height 24 >"$rundir/trayer.log" 2>&1 &
    pids+=($!)
    tray_up=""
    for _ in $(seq 50); do
        if ! kill -0 "${pids[-1]}" 2>/dev/null; then break; fi
        if xwininfo -root -tree 2>/dev/null | grep -qi '"panel"'; then tray_up=1; break; fi
        sleep 0.1
    done
    if [ -z "$tray_up" ]; then
        echo "run.sh: the tray (trayer) did not start; see $rundir/trayer.log" >&2
        exit 1
    fi
    echo "No desktop here: started a virtual one on DISPLAY=$DISPLAY."
    echo "  Screenshot: DISPLAY=$DISPLAY import -window root shot.png"
fi

if [ $# -ge 1 ]; then
    port=$1
    if [ -f "$rundir/Settings.ini" ]; then
        echo "Using $rundir/Settings.ini; writing COM=$port into it."
    fi
    printf '[Port]\nCOM=%s\nSpeed=%s\n' "$port" "${VORLANE_SPEED:-38400}" >"$rundir/Settings.ini"
else
    # The simulator plays the controller on a pseudo-terminal; the link keeps its name stable.
    # Its commands come through a named pipe that this script keeps open, so that each `echo`
    # into it is one command and none ends the simulator's input.
    link="$rundir/line"
    commands="$rundir/controller"
    rm -f "$commands"
    mkfifo "$commands"
    exec 7<>"$commands"
    "$build/vorlane-controller-sim" --link "$link" --state 5 --level 150 \
        --log "$rundir/controller.log" <"$commands" >"$rundir/sim.out" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
    if [ ! -e "$link" ]; then
        echo "run.sh: the controller simulator did not start; see $rundir/sim.out" >&2
        exit 1
    fi
    printf '[Port]\nCOM=%s\nSpeed=38400\n' "$link" >"$rundir/Settings.ini"
    echo "Controller simulator on $link; what crosses the line: $rundir/controller.log"
    echo "  Commands: echo hangup > $commands   (unplug)   echo back > $commands   (plug in)"
    echo "            state N, level N, silent, answer: see vorlane-controller-sim --help"
fi

echo "Starting $rundir/vorlane (tray icon \"Vorlane\"; right-click it for the menu, \"Выход\" ends it)."
# In the background, so that an interrupt reaches this script at once and it ends everything.
"$rundir/vorlane" &
pids+=($!)
status=0
wait "${pids[-1]}" || status=$?
exit "$status"
