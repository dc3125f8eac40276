#!/bin/sh
# The now-playing stream's memory through a flood of metadata: on a private session bus,
# `velmora-nowplaying-stream stream` follows velmora_mpris_flood, a player that announces
# <count> tracks in a row as fast as the bus takes them (each a title of <characters>
# characters, an album of a quarter of that and 2000 artists of 64 characters), stays 20 s
# and quits. Printed: the stream's resident memory before the flood, its peak, with the
# player still there once the flood has been taken in, and each second after the player
# quit (for 20 s: a flood the bus still holds is taken in after the player has gone);
# and the CPU time the stream spent.
#
# Measured on the development machine (a shared 8-core virtual machine, Release build), in
# MB, for 30 tracks of 8 Mi characters:
#                 before   peak       player still there   after it quit   CPU
#   before:       13       125 - 148  95 - 124             84 - 109        6.7 - 11.6 s
#   now:          13       55 - 71    13.7                 13.7            6.4 - 7.3 s
#
#   make build-release && cmake --build build/test --target velmora_mpris_flood
#   tests/benchmarks/metadata-flood.sh [build/release] [build/test/tests/velmora_mpris_flood] [count] [characters]
set -eu
build=${1:-build/release}
flood=${2:-build/test/tests/velmora_mpris_flood}
count=${3:-30}
characters=${4:-8388608}
stream="$build/src/velmora-nowplaying-stream"
for f in "$stream" "$flood"; do
    [ -x "$f" ] || { echo "build $f first" >&2; exit 1; }
done

root=$(mktemp -d)
trap 'kill $streamPid $busPid 2>/dev/null || true; rm -rf "$root"' EXIT
set -- $(dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile | tr '\n' ' ')
export DBUS_SESSION_BUS_ADDRESS=$1
busPid=$2
export XDG_RUNTIME_DIR="$root"
export ASAN_OPTIONS=detect_leaks=0

rss() { awk '/VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }

"$stream" stream --micros --debounce=50 >/dev/null 2>&1 &
streamPid=$!
sleep 1.5
echo "before the flood: $(rss $streamPid) MB"
"$flood" "$count" "$characters" 20000 2>/dev/null &
floodPid=$!
peak=0
last=0
while kill -0 $floodPid 2>/dev/null; do
    now=$(rss $streamPid)
    last=$now
    peak=$(echo "$now $peak" | awk '{ print ($1 > $2) ? $1 : $2 }')
    sleep 0.1
done
echo "peak: $peak MB (high-water mark $(awk '/VmHWM/ { printf "%.1f", $2 / 1024 }' /proc/$streamPid/status) MB)"
echo "with the player still there, at the end: $last MB"
printf "after the player quit, each second:"
for second in $(seq 1 20); do
    sleep 1
    printf " %s" "$(rss $streamPid)"
done
echo " MB"
echo "CPU: $(awk '{ printf "%.2f", ($14 + $15) / 100 }' /proc/$streamPid/stat) s"
