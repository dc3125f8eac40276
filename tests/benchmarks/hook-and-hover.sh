#!/bin/sh
# The running app's hook round trip and the CPU of one hover, each beside its anchor in
# the same run, on a private Xvfb (1512 x 982) with the setup done:
#   - hook: velmora_hook_round_trip sends 62 B, 8 KB and 64 KB prompts and a Stop to the
#     app's socket and to a bare epoll server of its own, in turn, and prints the medians
#     (and the app's CPU per message);
#   - hover: xdotool moves the pointer onto the closed notch, waits while it opens, moves
#     it away and waits while it closes; the CPU that the app's threads ran over that
#     (from their schedstat), the median of five, beside the same moves over a bare Qt
#     window (velmora_bare_window) and the app left alone for as long.
#
#   make build-release && cmake --build build/release --target velmora_bare_window velmora_hook_round_trip
#   tests/benchmarks/hook-and-hover.sh [build/release] [hook|hover|both]
set -eu
build=${1:-build/release}
what=${2:-both}
app="$build/src/velmora"
bare="$build/tests/velmora_bare_window"
client="$build/tests/velmora_hook_round_trip"
for f in "$app" "$bare" "$client"; do [ -x "$f" ] || { echo "build $f first" >&2; exit 1; }; done

. "$(dirname "$0")/desktop.sh"
sleep 1

home="$root/home"; mkdir -p "$home/.config/Velmora" "$root/run"; chmod 700 "$root/run"
echo '{"format": "com.tarrow.velmora.preferences", "values": {"completedSetup": {"bool": true}, "declinedMoveToApplications": {"bool": true}}}' \
    > "$home/.config/Velmora/com.tarrow.velmora.json"
# Starts $1 with the throwaway home and waits for its "started"; its pid is in $launched.
launch() {
    : > "$root/log"
    env -i PATH="$PATH" DISPLAY="$display" QT_QPA_PLATFORM=xcb HOME="$home" \
        XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$root/run" \
        DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent PULSE_SERVER=unix:/nonexistent \
        "$1" >"$root/log" 2>&1 &
    launched=$!
    pids="$pids $launched"
    until grep -q "started" "$root/log" 2>/dev/null; do
        kill -0 $launched 2>/dev/null || { echo "$1 ended before it started" >&2; cat "$root/log" >&2; exit 1; }
        sleep 0.02
    done
}

# Nanoseconds that the threads of process $1 have run.
ran() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ t += $1 } END { printf "%.0f\n", t }'; }
pointer() { DISPLAY="$display" xdotool mousemove "$1" "$2"; }
# Milliseconds of CPU that process $1 runs over one hover (or over as long a rest with
# "rest"): onto the notch, 1.5 s, away, 1.5 s.
hover() {
    pointer 756 700; sleep 1
    before=$(ran "$1")
    if [ "${2:-}" = rest ]; then sleep 3; else pointer 756 10; sleep 1.5; pointer 756 700; sleep 1.5; fi
    after=$(ran "$1")
    echo $(( (after - before) / 1000000 ))
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
fiveHovers() { for i in 1 2 3 4 5; do hover "$@"; done | median; }

if [ "$what" != hover ]; then
    launch "$app"; appPid=$launched
    # Past the greeting (some 4.5 s from the start), whose glow would otherwise draw
    # through the first kinds of message and count as theirs.
    sleep 6
    echo "hook round trip (median, blocks of 20 in turn with the bare server):"
    "$client" "$home/.local/share/Velmora/agents.sock" "$appPid"
    kill $appPid; wait $appPid 2>/dev/null || true
fi
if [ "$what" != hook ]; then
    launch "$bare"; barePid=$launched
    sleep 1
    bareHover=$(fiveHovers $barePid)
    kill $barePid; wait $barePid 2>/dev/null || true
    launch "$app"; appPid=$launched
    sleep 3
    appRest=$(fiveHovers $appPid rest)
    appHover=$(fiveHovers $appPid)
    echo "one hover open and close (CPU, median of 5):"
    echo "  bare Qt window, same moves: $bareHover ms"
    echo "  Velmora left alone 3 s:     $appRest ms"
    echo "  Velmora:                    $appHover ms"
fi
