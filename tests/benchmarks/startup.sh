#!/bin/sh
# Start-up cost of the release program: the time from exec to its "started" log line and
# its resident memory then and one second later, on a private Xvfb with a throwaway home
# (first launch and a launch after the setup), the median of five runs each, beside the
# same figures of a bare Qt window (velmora_bare_window, the anchor) in the same run.
#
#   make build-release && cmake --build build/release --target velmora_bare_window
#   tests/benchmarks/startup.sh [build/release]
set -eu
build=${1:-build/release}
app="$build/src/velmora"
bare="$build/tests/velmora_bare_window"
[ -x "$app" ] || { echo "build $app first (make build-release)" >&2; exit 1; }
[ -x "$bare" ] || { echo "build $bare first" >&2; exit 1; }

. "$(dirname "$0")/desktop.sh"
sleep 1

# One run of $3 (the app unless given): prints "milliseconds kilobytes kilobytes-after-1s".
run() {
    home="$root/home-$1"; rm -rf "$home" "$root/run"; mkdir -p "$home/.config/Velmora" "$root/run"
    chmod 700 "$root/run"
    # The build copy is not offered to install itself; a first run shows the setup.
    done_key=""; [ "$2" = setup-done ] && done_key='"completedSetup": {"bool": true}, '
    echo '{"format": "com.tarrow.velmora.preferences", "values": {'"$done_key"'"declinedMoveToApplications": {"bool": true}}}' > "$home/.config/Velmora/com.tarrow.velmora.json"
    log="$root/log"; : > "$log"
    start=$(date +%s%N)
    env -i PATH="$PATH" DISPLAY="$display" QT_QPA_PLATFORM=xcb HOME="$home" \
        XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$root/run" \
        DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent PULSE_SERVER=unix:/nonexistent \
        "${3:-$app}" > "$log" 2>&1 &
    pid=$!
    until grep -q "started" "$log" 2>/dev/null; do
        kill -0 $pid 2>/dev/null || { echo "the app ended before it started" >&2; cat "$log" >&2; exit 1; }
        sleep 0.002
    done
    end=$(date +%s%N)
    rss=$(awk '/VmRSS/ { print $2 }' /proc/$pid/status)
    sleep 1
    later=$(awk '/VmRSS/ { print $2 }' /proc/$pid/status)
    kill -TERM $pid; wait $pid 2>/dev/null || true
    echo "$(( (end - start) / 1000000 )) $rss $later"
}

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

results=$(for i in 1 2 3 4 5; do run "$i" setup-done "$bare"; done)
bareMs=$(echo "$results" | awk '{ print $1 }' | median)
bareKb=$(echo "$results" | awk '{ print $3 }' | median)
echo "bare Qt window: started after $bareMs ms, resident $(( bareKb / 1024 )) MB after 1 s (median of 5)"
for kind in first-launch setup-done; do
    results=$(for i in 1 2 3 4 5; do run "$i" "$kind"; done)
    ms=$(echo "$results" | awk '{ print $1 }' | median)
    kb=$(echo "$results" | awk '{ print $2 }' | median)
    later=$(echo "$results" | awk '{ print $3 }' | median)
    ratio=$(echo "$ms $bareMs" | awk '{ printf "%.2f", $1 / ($2 > 0 ? $2 : 1) }')
    echo "$kind: started after $ms ms (${ratio}x the bare window), resident $(( kb / 1024 )) MB, $(( later / 1024 )) MB after 1 s (median of 5)"
done
