#!/bin/sh
# Wake-ups per second of an idle notch: the coordinator with the real X11 pieces on a
# private Xvfb, the notch closed and the pointer still. Counts the context switches of
# every thread of the process over 10 seconds, after a few seconds to settle.
#
#   tests/benchmarks/notch-idle-wakeups.sh [build/test]
set -eu
build=${1:-build/test}
helper="$build/tests/test_notch"
[ -x "$helper" ] || { echo "build $helper first" >&2; exit 1; }

display=
for n in $(seq 120 299); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free display number" >&2; exit 1; }

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; [ -n "${app:-}" ] && kill $app 2>/dev/null; true' EXIT
sleep 1

DISPLAY=$display QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 \
    VELMORA_NOTCH_HELPER=notchDisplay VELMORA_NOTCH_HELPER_SECONDS=30 \
    "$helper" --gtest_filter=NotchPanelHelper.Run -platform xcb >/dev/null 2>&1 &
app=$!
sleep 5

switches() {
    total=0
    for status in /proc/$app/task/*/status; do
        n=$(awk '/ctxt_switches/ { s += $2 } END { print s + 0 }' "$status" 2>/dev/null || echo 0)
        total=$((total + n))
    done
    echo $total
}
before=$(switches)
sleep 10
after=$(switches)
echo "idle notch: $(( (after - before) / 10 )) wake-ups per second over 10 s"
