# Sourced by the benchmark scripts: a private Xvfb (1512 x 982) on a free display number,
# a scratch folder in $root, and $pids killed (and $root removed) on exit. Xvfb's pid is
# the first of $pids. $displays, when set, lists the display numbers to pick from.
display=
for n in ${displays:-$(seq 120 299)}; do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free display number" >&2; exit 1; }
root=$(mktemp -d)
pids=
cleanup() { for p in $pids; do kill "$p" 2>/dev/null || true; done; rm -rf "$root"; }
trap cleanup EXIT
Xvfb "$display" -screen 0 1512x982x24 -nolisten tcp >/dev/null 2>&1 &
pids="$!"
