#!/bin/sh
# The app's cost at rest and while music plays, each beside its anchor in the same run, on
# a private Xvfb (1512 x 982) and a private session bus, with the setup done and the pointer
# parked away from the notch:
#   - at rest: the app against a bare Qt window (velmora_bare_window), and against the same
#     window reading the pointer every 0.5 s (the resting pace's poll, nothing else), and
#     against a plain program with no toolkit that only asks X for the pointer every 0.5 s
#     (velmora_pointer_poller): on a virtual machine each wake-up and each X query has a
#     cost of its own that the app cannot go below;
#   - playing: the app with mpv playing a tone through its MPRIS plugin (no sound card:
#     mpv's null output), the notch closed and showing the player, against mpv itself, and
#     against a bare Qt window that repaints four small bars 60 times a second (the least a
#     Qt program pays to move something on screen at the display's pace).
# Wake-ups are the voluntary context switches of every thread of the process over the
# window (each one a sleep that something ended), CPU is the time its threads ran (their
# schedstat), both from the kernel's counters. The app's own processes (the pointer watch
# of the slow paces, the now-playing adapter's stream, its one-shot health check every
# 30 s, the settings monitors) cost the
# user as much as the app's threads: "with its helpers" adds them, from a cpuacct control group
# of the app's own where the machine lets the script make one (every process started under it,
# ended ones included), else from the live ones' schedstat and the ended ones' times (in 10 ms
# ticks). Involuntary switches are left out: they are
# other programs taking the processor from a thread that is running, not wake-ups, and
# they follow the machine's load (the polling window beside the app adds about one a second).
#   - the live bars: what the "liveVisualizer" setting costs the whole desktop. mpv plays a
#     tone that swells and fades (so the bars move) to a private sound server with one null
#     sink, and in turn, over windows of their own, two runs: mpv alone; mpv with cava (16
#     bars at 60 frames a second, raw output, reading the sink's monitor: the anchor); mpv
#     with the app, the live bars off; mpv with the app, the live bars on; and where it is
#     built, mpv with the bare window repainting its four bars 60 times a second (what any
#     Qt program pays to move bars on screen). Each row gives the visualizer (cava, the
#     app's process or the window), the server, mpv and the three together.
#     The server is PulseAudio, or with SERVER=pipewire PipeWire's Pulse server (pipewire,
#     wireplumber and pipewire-pulse, counted together as the server).
#
#   make build-release && cmake --build build/release --target velmora_bare_window velmora_pointer_poller
#   tests/benchmarks/rest-and-playing.sh [build/release] [seconds] [seconds for the live bars]
# PARTS="bars" runs the live bars alone ("rest playing bars" by default).
set -eu
build=${1:-build/release}
window=${2:-60}
barsWindow=${3:-20}
parts=${PARTS:-rest playing bars}
server=${SERVER:-pulseaudio}
app="$build/src/velmora"
bare="$build/tests/velmora_bare_window"
poller="$build/tests/velmora_pointer_poller"
# The adapter beside the app reads the players (its stream is the second program): without
# them the notch never shows mpv.
anchors="$bare $poller"; [ "$parts" = bars ] && anchors=
for f in "$app" $anchors "$build/src/velmora-nowplaying-adapter" "$build/src/velmora-nowplaying-stream" \
    "$build/src/velmora-pointer-watch"; do
    [ -x "$f" ] || { echo "build $f first" >&2; exit 1; }
done

. "$(dirname "$0")/desktop.sh"
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile | tr '\n' ' ')
set -- $bus
address=$1; pids="$pids $2"
sleep 1

home="$root/home"; mkdir -p "$home/.config/Velmora" "$root/run"; chmod 700 "$root/run"
# The build copy is not offered to install itself (the offer waits for an answer).
preferences() { # liveVisualizer
    echo '{"format": "com.tarrow.velmora.preferences", "values": {"completedSetup": {"bool": true}, "declinedMoveToApplications": {"bool": true}, "liveVisualizer": {"bool": '"$1"'}}}' \
        > "$home/.config/Velmora/com.tarrow.velmora.json"
}
preferences false
# A control group that counts the CPU of the app and everything it starts, if one can be made.
group=/sys/fs/cgroup/cpuacct/velmora-bench-$$
if mkdir "$group" 2>/dev/null; then
    groupCleanup() { [ -d "$group" ] || return 0; while read -r p; do echo "$p" > /sys/fs/cgroup/cpuacct/tasks; done < "$group/tasks" 2>/dev/null; rmdir "$group" 2>/dev/null || true; }
else
    group=
    groupCleanup() { :; }
fi
trap 'cleanup; groupCleanup' EXIT
launch() {
    env -i PATH="$PATH" DISPLAY="$display" QT_QPA_PLATFORM=xcb HOME="$home" \
        XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$root/run" \
        DBUS_SESSION_BUS_ADDRESS="$address" PULSE_SERVER="${pulse:-unix:/nonexistent}" \
        sh -c 'if [ -n "$0" ]; then echo $$ > "$0/tasks"; fi; exec "$@"' "${inGroup:-}" "$@" \
        >"$root/log${logSuffix:-}" 2>&1 &
    launched=$!
    pids="$pids $launched"
}

# "thread switches nanoseconds", one line per thread of process $1 now.
counters() {
    for t in /proc/"$1"/task/*; do
        s=$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$t/status" 2>/dev/null) &&
            n=$(awk '{ print $1 }' "$t/schedstat" 2>/dev/null) && echo "${t##*/} $s $n"
    done
}
# Prints "wake-ups/s percent-of-a-core" of the processes given, together, over the window.
# Each thread counts from where it stood at the start (a new one from nothing); one that
# ends within the window leaves nothing to read, and is left out rather than subtracted.
measure() {
    for p; do counters "$p"; done > "$root/before.$1"
    sleep "$window"
    for p; do counters "$p"; done > "$root/after.$1"
    awk -v s="$window" 'NR == FNR { sw[$1] = $2; ns[$1] = $3; next }
        { dw += $2 - sw[$1]; dn += $3 - ns[$1] }
        END { printf "%.2f %.3f\n", dw / s, dn / (s * 1e7) }' "$root/before.$1" "$root/after.$1"
}
# Descendants of process $1, one a line.
descendants() {
    ps -e -o pid= -o ppid= | awk -v top="$1" '{ parent[$1] = $2 }
        END { for (p in parent) { q = parent[p]; while (q > 1) { if (q == top) { print p; break } q = parent[q] } } }'
}
# CPU in nanoseconds of process $1 with everything it started: its control group's, else the
# sum of its live descendants' threads and the times of the ended ones (cutime, cstime).
treeTime() {
    if [ -n "$group" ]; then cat "$group/cpuacct.usage"; return; fi
    hz=$(getconf CLK_TCK)
    { awk -v hz="$hz" '{ sub(/^.*\) /, ""); print ($14 + $15) * 1e9 / hz }' /proc/"$1"/stat
      for p in "$1" $(descendants "$1"); do cat /proc/"$p"/task/*/schedstat 2>/dev/null; done |
          awk '{ print $1 }'
    } | awk '{ s += $1 } END { printf "%.0f\n", s }'
}
# Like measure, the CPU of process $1 and its helpers: prints "percent-of-a-core".
measureTree() {
    a=$(treeTime "$1"); sleep "$window"; b=$(treeTime "$1")
    awk -v a="$a" -v b="$b" -v s="$window" 'BEGIN { printf "%.3f\n", (b - a) / (s * 1e7) }'
}
report() { # label figures
    echo "$2" | awk -v l="$1" '{ printf "%-34s %7.2f wake-ups/s %7.3f %% of a core\n", l, $1, $2 }'
}

if [ "$parts" != bars ]; then
    launch "$bare"; barePid=$launched
    sleep 3
    bareRest=$(measure $barePid)
    kill $barePid

    inGroup=$group launch "$app"; appPid=$launched
    until grep -q "started" "$root/log" 2>/dev/null; do sleep 0.05; done
    # The polling window beside the app, over the same window, so that both see the same machine.
    logSuffix=.poll launch "$bare" --poll 0.5; pollPid=$launched
    logSuffix=.poller launch "$poller" 0.5; pollerPid=$launched
    sleep 5
    measure $pollPid > "$root/poll" &
    measuringPoll=$!
    measure $pollerPid > "$root/poller" &
    measuringPoller=$!
    measureTree $appPid > "$root/tree" &
    measuringTree=$!
    appRest=$(measure $appPid)
    wait $measuringPoll $measuringPoller $measuringTree
    treeRest=$(cat "$root/tree")
    pollRest=$(cat "$root/poll")
    pollerRest=$(cat "$root/poller")
    kill $pollPid $pollerPid

    tone="$root/tone.wav"
    sox -n -r 44100 -c 2 "$tone" synth 600 sine 440 2>/dev/null
    env -i PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$root/run" DBUS_SESSION_BUS_ADDRESS="$address" \
        mpv --no-config --script=/usr/lib/mpv-mpris/mpris.so --ao=null --no-video --really-quiet \
        --loop=inf "$tone" >/dev/null 2>&1 &
    mpvPid=$!; pids="$pids $mpvPid"
    logSuffix=.bars launch "$bare" --bars; barsPid=$launched
    sleep 5
    # All at once over the same window, so that they see the same machine.
    measure $mpvPid > "$root/mpv" &
    measuringMpv=$!
    measure $barsPid > "$root/bars" &
    measuringBars=$!
    measureTree $appPid > "$root/tree" &
    measuringTree=$!
    appPlaying=$(measure $appPid)
    wait $measuringMpv $measuringBars $measuringTree
    kill $barsPid
    mpvPlaying=$(cat "$root/mpv")
    barsPlaying=$(cat "$root/bars")
    treePlaying=$(cat "$root/tree")

    report "at rest: bare Qt window" "$bareRest"
    report "at rest: bare window, 2 polls/s" "$pollRest"
    report "at rest: X query alone, 2/s" "$pollerRest"
    report "at rest: Velmora" "$appRest"
    printf '%-34s %26.3f %% of a core\n' "at rest: Velmora with its helpers" "$treeRest"
    report "playing: mpv" "$mpvPlaying"
    report "playing: bare window, bars 60/s" "$barsPlaying"
    report "playing: Velmora" "$appPlaying"
    printf '%-34s %26.3f %% of a core\n' "playing: Velmora with its helpers" "$treePlaying"
    kill $appPid $mpvPid
fi

[ "${parts#*bars}" != "$parts" ] || exit 0
window=$barsWindow
srv="$root/server"; mkdir -p "$srv/run"; chmod 700 "$srv/run"
# The server's processes ($serverPids), answering at $pulse with the null sink "bench" as
# its default output. serverEnv runs in the background: its exec leaves $! the server's pid.
serverEnv() { exec env -i PATH="$PATH" HOME="$srv" XDG_RUNTIME_DIR="$srv/run" DBUS_SESSION_BUS_ADDRESS="$address" "$@"; }
if [ "$server" = pipewire ]; then
    for p in pipewire wireplumber pipewire-pulse; do
        serverEnv "$p" >"$root/log.$p" 2>&1 &
        serverPids="${serverPids:-} $!"; pids="$pids $!"
        sleep 1
    done
    pulse="unix:$srv/run/pulse/native"
else
    printf 'load-module module-native-protocol-unix auth-anonymous=1 socket=%s\n' "$srv/native" > "$srv/server.pa"
    serverEnv pulseaudio -n -F "$srv/server.pa" --daemonize=no --exit-idle-time=-1 \
        --use-pid-file=no --log-level=error >"$root/log.pulseaudio" 2>&1 &
    serverPids=$!; pids="$pids $!"
    pulse="unix:$srv/native"
fi
tries=0
until PULSE_SERVER=$pulse pactl info >/dev/null 2>&1; do
    tries=$((tries + 1)); [ $tries -lt 100 ] || { echo "the $server server did not start" >&2; exit 1; }
    sleep 0.1
done
PULSE_SERVER=$pulse pactl load-module module-null-sink sink_name=bench >/dev/null
PULSE_SERVER=$pulse pactl set-default-sink bench

# A tone that swells and fades twice a second over pink noise that comes and goes: every
# band keeps moving.
music="$root/music.wav"
sox -n -r 48000 -c 2 "$music" synth 600 sine 220 pinknoise tremolo 2 90 tremolo 0.7 60 2>/dev/null
env -i PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$root/run" DBUS_SESSION_BUS_ADDRESS="$address" \
    PULSE_SERVER="$pulse" mpv --no-config --script=/usr/lib/mpv-mpris/mpris.so --ao=pulse \
    --no-video --really-quiet --loop=inf "$music" >/dev/null 2>&1 &
mpvPid=$!; pids="$pids $mpvPid"
printf '[general]\nbars = 16\nframerate = 60\n[input]\nmethod = pulse\nsource = bench.monitor\n[output]\nmethod = raw\nraw_target = /dev/null\ndata_format = binary\n' \
    > "$root/cava.conf"

# One row: $1 the label, $2 the visualizer's pid or nothing. Server, mpv and visualizer are
# measured over the same window.
row() {
    measure $serverPids > "$root/server.figures" &
    measuringServer=$!
    measure $mpvPid > "$root/mpv.figures" &
    measuringMpv=$!
    visualizer="- -"
    [ -z "$2" ] || visualizer=$(measure "$2")
    wait $measuringServer $measuringMpv
    echo "$visualizer $(cat "$root/server.figures") $(cat "$root/mpv.figures")" |
        awk -v l="$1" 'function cell(w, c) { return sprintf("%.2f %% %4.0f/s", c, w) }
            { printf "%-22s %18s %18s %18s %8.2f %%\n", l, $1 == "-" ? "-" : cell($1, $2),
                  cell($3, $4), cell($5, $6), ($1 == "-" ? 0 : $2) + $4 + $6 }'
}
# The app with the live bars on ($1 true) or off, showing the player once mpv is known.
appRow() {
    preferences "$1"
    rm -f "$root/log"
    launch "$app"; barsApp=$launched
    until grep -q "started" "$root/log" 2>/dev/null; do sleep 0.05; done
    sleep 6
    row "$2" $barsApp
    kill $barsApp; wait $barsApp 2>/dev/null || true
}
sleep 3
printf '%-22s %18s %18s %18s %10s\n' "$server, ${window} s" visualizer server mpv whole
for run in 1 2; do
    row "mpv alone" ""
    env -i PATH="$PATH" HOME="$srv" PULSE_SERVER="$pulse" cava -p "$root/cava.conf" >/dev/null 2>"$root/log.cava" &
    cavaPid=$!; pids="$pids $cavaPid"
    sleep 3
    row "with cava" $cavaPid
    kill $cavaPid
    appRow false "Velmora, bars off"
    appRow true "Velmora, live bars"
    if [ -x "$bare" ]; then
        logSuffix=.bars launch "$bare" --bars; barsPid=$launched
        sleep 3
        row "bare window, bars" $barsPid
        kill $barsPid
    fi
done
