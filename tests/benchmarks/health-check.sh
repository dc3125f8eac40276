#!/bin/sh
# What the now-playing health check's reading costs: the CPU time (perf stat task-clock,
# mean of 20 runs) of `velmora-nowplaying-adapter get --no-artwork`, which the app runs
# every 30 s, on a private session bus with no player and with mpv playing a tone
# through its MPRIS plugin (mpv's null output). Beside it, in the same run: /bin/true
# (what starting any program costs here) and the same reading taken by the Qt program
# (`velmora-nowplaying-stream get --no-artwork`, which answered it before the lean
# adapter did).
#
# Measured on the development machine (a shared 8-core virtual machine, Release build,
# other builds running beside it, so /bin/true itself varied from 1.5 to 3.6 ms), in ms:
#                      /bin/true   adapter     Qt program (the reading before)
#   no player          1.5 - 3.6   2.6 - 4.8   22 - 30
#   mpv playing        1.5 - 3.8   3.0 - 5.4   24 - 30
# The adapter stays within 1 - 2.5 ms of /bin/true: it loads only libc and libm, and
# takes 30 page faults more than /bin/true (82 against 49; the Qt program takes 579).
#
#   cmake --build build/bench --target velmora-nowplaying-adapter
#   tests/benchmarks/health-check.sh [build/bench] [runs]
set -eu
build=${1:-build/bench}
runs=${2:-20}
adapter="$build/src/velmora-nowplaying-adapter"
stream="$build/src/velmora-nowplaying-stream"
for f in "$adapter" "$stream"; do
    [ -x "$f" ] || { echo "build $f first" >&2; exit 1; }
done
command -v perf >/dev/null || { echo "perf is needed (linux-perf)" >&2; exit 1; }

root=$(mktemp -d)
pids=
cleanup() { for p in $pids; do kill "$p" 2>/dev/null || true; done; rm -rf "$root"; }
trap cleanup EXIT
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile | tr '\n' ' ')
set -- $bus
pids="$2"
mkdir -p "$root/run"; chmod 700 "$root/run"
export DBUS_SESSION_BUS_ADDRESS="$1" XDG_RUNTIME_DIR="$root/run"

# Prints "<label> <ms>" for the mean task-clock of the command line.
cost() {
    label=$1; shift
    perf stat -x, -e task-clock -r "$runs" "$@" 2>&1 >/dev/null |
        awk -F, -v l="$label" '$3 == "task-clock" { printf "%-34s %7.2f ms\n", l, $1 }'
}
measure() {
    cost "$1: /bin/true" /bin/true
    cost "$1: adapter get --no-artwork" "$adapter" get --no-artwork
    cost "$1: Qt program get --no-artwork" "$stream" get --no-artwork
}

measure "no player"
tone="$root/tone.wav"
sox -n -r 44100 -c 2 "$tone" synth 600 sine 440 2>/dev/null
mpv --no-config --script=/usr/lib/mpv-mpris/mpris.so --ao=null --no-video --really-quiet \
    --loop=inf "$tone" >/dev/null 2>&1 &
pids="$pids $!"
until "$adapter" get --no-artwork | grep -q '"playing":true'; do sleep 0.2; done
measure "mpv playing"
