#!/usr/bin/env bash
# Takes the README's screenshot (docs/screenshot.png, or the file given): the
# demo in a private Xvfb, vantor-sim playing its synthetic session and Vantor
# serving it, with one client that asked once and left. The documents folder
# is /home/driver/Documents/iRacing, as on a user's machine: it exists only in
# a mount namespace of this script's own (a tmpfs over /home), so the
# machine's /home is neither shown nor changed. The network list shows the
# machine's own interfaces.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
documents=/home/driver/Documents/iRacing
port=47812

if [ "${1:-}" != --inside ]; then
    out=$(realpath -m "${1:-docs/screenshot.png}")
    scripts/setup.sh
    scripts/build.sh default
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        echo "screenshot.sh: port $port is in use; end the program that listens there first" >&2
        exit 1
    fi
    exec unshare --mount --map-root-user bash "$0" --inside "$out"
fi
out=$2

bin=$root/build/default
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

mount -t tmpfs tmpfs /home
mkdir -p "$documents" "$work/data/vantor" "$work/config" "$work/runtime"
chmod 700 "$work/runtime"
export HOME=/home/driver XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config
export XDG_RUNTIME_DIR=$work/runtime
"$bin/tools/vantor-sim/vantor-sim" --prepare-documents "$documents" >/dev/null
tests/support/write-profile.sh "$work/data/vantor/vantor.ini" --documents "$documents"

# A private X server, as the tests use.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset -auth /dev/null \
    3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do
    [ -s "$work/display" ] && break
    sleep 0.05
done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset XAUTHORITY

"$bin/tools/vantor-sim/vantor-sim" --quiet &
pids+=($!)
"$bin/app/vantor" >"$work/vantor.log" 2>&1 &
pids+=($!)

# The window, its server, then one client that asks once and leaves.
window=
for _ in $(seq 100); do
    window=$(xwininfo -name Vantor 2>/dev/null |
        sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p' || true)
    [ -n "$window" ] && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    window=
    sleep 0.1
done
[ -n "$window" ] || { cat "$work/vantor.log" >&2; echo "screenshot.sh: no window" >&2; exit 1; }
"$bin/tools/vantor-client/vantor-client" telemetry >/dev/null
# The monitor shows the session values a tick after it read them.
sleep 3

python3 "$root/scripts/grab-window.py" "$window" "$out"
echo "screenshot.sh: wrote $out"
