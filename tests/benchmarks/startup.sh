#!/bin/sh
# Start-up cost of the release program: the time from exec to its "started" log line and
# its resident memory then, on a private Xvfb with a throwaway home (first launch and a
# launch after the setup), the median of five runs each.
#
#   make build-release && tests/benchmarks/startup.sh [build/release]
set -eu
build=${1:-build/release}
app="$build/src/velmora"
[ -x "$app" ] || { echo "build $app first (make build-release)" >&2; exit 1; }

display=
for n in $(seq 120 299); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free display number" >&2; exit 1; }
root=$(mktemp -d)
Xvfb "$display" -screen 0 1512x982x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$root"; true' EXIT
sleep 1

# One run: prints "milliseconds kilobytes".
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
        "$app" > "$log" 2>&1 &
    pid=$!
    until grep -q "started" "$log" 2>/dev/null; do
        kill -0 $pid 2>/dev/null || { echo "the app ended before it started" >&2; cat "$log" >&2; exit 1; }
        sleep 0.002
    done
    end=$(date +%s%N)
    rss=$(awk '/VmRSS/ { print $2 }' /proc/$pid/status)
    kill -TERM $pid; wait $pid 2>/dev/null || true
    echo "$(( (end - start) / 1000000 )) $rss"
}

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

for kind in first-launch setup-done; do
    results=$(for i in 1 2 3 4 5; do run "$i" "$kind"; done)
    ms=$(echo "$results" | awk '{ print $1 }' | median)
    kb=$(echo "$results" | awk '{ print $2 }' | median)
    echo "$kind: started after $ms ms, resident $(( kb / 1024 )) MB (median of 5; targets 300 ms, 80 MB)"
done
