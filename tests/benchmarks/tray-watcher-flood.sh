#!/bin/sh
# The release program's memory and CPU through a status notifier watcher's signal flood:
# on a private Xvfb and session bus, with a throwaway home, the app runs beside
# velmora_tray_watcher_flood, a watcher that sends its host signals as fast as the bus
# takes them for <seconds> (flip: registered and unregistered in turn, each Get answered;
# silent: unregistered in a loop, no Get answered) and then stays, quiet. Printed: the
# app's resident memory before the flood, its peak and its end, then every 10 s for 30 s
# after the flood, the CPU time the app spent in the flood and in the 30 s after, and
# whether its item is on the bus at the end (a flip flood ends with a host registered).
#
# Measured on the development machine (a shared 8-core virtual machine under load,
# Release build), 60 s of flood, in MB; CPU in the flood / in the 30 s after (the app is
# still reading what the bus holds for it then):
#                   before  peak    30 s after      CPU             questions asked
#   flip, before:   39.0    172.3   183.3 - 183.8   25.4 / 25.0 s   56016
#   flip, now:      38.6    41.0    43.1            31.3 / 19.5 s   23 (item shown at the end)
#   silent, before: 39.1    256.4   258.0 - 258.4   36.5 / 19.8 s   34215
#   silent, now:    39.2    48.1    48.1            35.0 / 16.5 s   12
#
#   make build-release && cmake --build build/test --target velmora_tray_watcher_flood
#   tests/benchmarks/tray-watcher-flood.sh [build/release] [build/test/tests/velmora_tray_watcher_flood] [flip|silent] [seconds]
set -eu
build=${1:-build/release}
flood=${2:-build/test/tests/velmora_tray_watcher_flood}
mode=${3:-flip}
seconds=${4:-60}
app="$build/src/velmora"
for f in "$app" "$flood"; do
    [ -x "$f" ] || { echo "build $f first" >&2; exit 1; }
done

. "$(dirname "$0")/desktop.sh"
set -- $(dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile | tr '\n' ' ')
bus=$1
pids="$pids $2"
sleep 1

rss() { awk '/VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
cpu() { awk '{ printf "%.2f", ($14 + $15) / 100 }' "/proc/$1/stat"; }

home="$root/home"
mkdir -p "$home/.config/Velmora" "$root/run"
chmod 700 "$root/run"
echo '{"format": "com.tarrow.velmora.preferences", "values": {"completedSetup": {"bool": true}, "declinedMoveToApplications": {"bool": true}}}' > "$home/.config/Velmora/com.tarrow.velmora.json"
log="$root/log"
env -i PATH="$PATH" DISPLAY="$display" QT_QPA_PLATFORM=xcb HOME="$home" \
    XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$root/run" \
    DBUS_SESSION_BUS_ADDRESS="$bus" PULSE_SERVER=unix:/nonexistent \
    "$app" > "$log" 2>&1 &
appPid=$!
pids="$pids $appPid"
until grep -q "started" "$log" 2>/dev/null; do
    kill -0 $appPid 2>/dev/null || { echo "the app ended before it started" >&2; cat "$log" >&2; exit 1; }
    sleep 0.05
done
sleep 3
echo "before the flood: $(rss $appPid) MB"
cpuBefore=$(cpu $appPid)
DBUS_SESSION_BUS_ADDRESS="$bus" "$flood" "$mode" "$seconds" 2>"$root/flood.log" &
pids="$pids $!"
peak=0
end=$(( $(date +%s) + seconds ))
while [ "$(date +%s)" -lt "$end" ]; do
    kill -0 $appPid 2>/dev/null || { echo "the app ended in the flood" >&2; tail "$log" >&2; exit 1; }
    peak=$(echo "$(rss $appPid) $peak" | awk '{ print ($1 > $2) ? $1 : $2 }')
    sleep 0.2
done
cpuFlood=$(cpu $appPid)
echo "in the flood: peak $peak MB, at its end $(rss $appPid) MB, CPU $(echo "$cpuFlood $cpuBefore" | awk '{ printf "%.2f", $1 - $2 }') s"
printf "after the flood, every 10 s:"
for i in 1 2 3; do
    sleep 10
    printf " %s" "$(rss $appPid)"
done
echo " MB, CPU $(echo "$(cpu $appPid) $cpuFlood" | awk '{ printf "%.2f", $1 - $2 }') s in those 30 s"
sleep 1
cat "$root/flood.log"
echo "the app's tray lines:"
grep -i -E "tray|status notifier" "$log" | sort | uniq -c | sort -rn | head -5 || true
echo "the app's item on the bus: $(DBUS_SESSION_BUS_ADDRESS="$bus" dbus-send --print-reply \
    --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.ListNames |
    grep -c 'org.kde.StatusNotifierItem-' || true)"
kill -0 $appPid && echo "the app is still running"
