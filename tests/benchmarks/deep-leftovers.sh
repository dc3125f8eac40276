#!/bin/sh
# The start of the installed release program with a tree of nested folders left by an
# interrupted compression (in the shelf's staging folder) and by an interrupted install
# (beside the installed copy), 6,000 and 18,000 levels deep: the time from exec to the
# notch's panel on screen, the peak resident memory once both trees are gone (or after
# the time limit), and what is left of them.
#
#   make build-release
#   tests/benchmarks/deep-leftovers.sh [build/release] [depth ...]
set -eu
build=${1:-build/release}
[ $# -gt 0 ] && shift
depths=${*:-6000 18000}
app="$build/src/velmora"
[ -x "$app" ] || { echo "build $app first (make build-release)" >&2; exit 1; }
limit=${LIMIT:-180} # seconds a run may take to clear up

. "$(dirname "$0")/desktop.sh"
sleep 1

# A chain of `depth` folders "d" in $1, made from descriptors (the path is far too long
# for one), with a file at the bottom.
deepTree() {
    python3 - "$1" "$2" <<'EOF'
import os, sys
top, depth = sys.argv[1], int(sys.argv[2])
os.makedirs(top, exist_ok=True)
fd = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
for _ in range(depth):
    os.mkdir("d", dir_fd=fd)
    child = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
    os.close(fd)
    fd = child
os.close(os.open("leaf", os.O_WRONLY | os.O_CREAT, 0o600, dir_fd=fd))
EOF
}

panelShown() {
    DISPLAY="$display" xwininfo -root -tree 2>/dev/null | grep -q '"Velmora": ("velmora"'
}

for depth in $depths; do
    home="$root/home-$depth"; rm -rf "$home" "$root/run"
    mkdir -p "$home/.config/Velmora" "$home/.local/lib/velmora" "$root/run"
    chmod 700 "$root/run"
    echo '{"format": "com.tarrow.velmora.preferences", "values": {"completedSetup": {"bool": true}}}' \
        > "$home/.config/Velmora/com.tarrow.velmora.json"
    cp "$build"/src/velmora* "$home/.local/lib/velmora/" 2>/dev/null || true
    staging="$home/.cache/Velmora/Compressing/4F2A9C"
    installing="$home/.local/lib/.velmora-installing-4k2x"
    deepTree "$staging" "$depth"
    deepTree "$installing" "$depth"
    log="$root/log-$depth"; : > "$log"
    start=$(date +%s%N)
    env -i PATH="$PATH" DISPLAY="$display" QT_QPA_PLATFORM=xcb HOME="$home" \
        XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$root/run" \
        DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent PULSE_SERVER=unix:/nonexistent \
        "$home/.local/lib/velmora/velmora" > "$log" 2>&1 &
    pid=$!
    until panelShown; do
        kill -0 $pid 2>/dev/null || { echo "the app ended before its notch showed" >&2; cat "$log" >&2; exit 1; }
        sleep 0.01
    done
    shown=$(( ($(date +%s%N) - start) / 1000000 ))
    waited=0
    while { [ -e "$staging" ] || [ -e "$installing" ]; } && [ $waited -lt $(( limit * 10 )) ]; do
        kill -0 $pid 2>/dev/null || break
        sleep 0.1; waited=$(( waited + 1 ))
    done
    cleared=$(( ($(date +%s%N) - start) / 1000000 ))
    peak=$(awk '/VmHWM/ { print $2 }' /proc/$pid/status 2>/dev/null || echo 0)
    alive=yes; kill -0 $pid 2>/dev/null || alive=no
    kill -TERM $pid 2>/dev/null || true; wait $pid 2>/dev/null || true
    left=""
    [ -e "$staging" ] && left="$left staging"
    [ -e "$installing" ] && left="$left install"
    echo "$depth deep: notch after $shown ms; leftovers ${left:+still there:}${left:-gone} after $cleared ms; peak resident $(( peak / 1024 )) MB; running: $alive"
    grep -i "left\|removed" "$log" | head -3 || true
    rm -rf "$home"
done
