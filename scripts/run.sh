#!/usr/bin/env bash
# Installs what is missing, builds Vantor and starts the demo: the stand-in
# simulator vantor-sim in the background and Vantor with a demo settings
# profile of its own, which starts its server by itself. The user's own
# settings are not touched. Without a display everything runs inside a
# private Xvfb. Closing Vantor (or Ctrl+C) ends the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/setup.sh
scripts/build.sh default

bin=$root/build/default
demo=$root/build/demo
documents=$demo/documents
settings=$demo/data/vantor/vantor.ini
client=build/default/tools/vantor-client/vantor-client

# The demo's own folders: its documents, its settings, its runtime folder
# (where vantor-sim publishes and Vantor reads).
mkdir -p "$documents" "$(dirname "$settings")" "$demo/runtime"
chmod 700 "$demo/runtime"
export XDG_DATA_HOME=$demo/data
export XDG_RUNTIME_DIR=$demo/runtime

"$bin/tools/vantor-sim/vantor-sim" --prepare-documents "$documents"
if [ ! -e "$settings" ]; then
    tests/support/write-profile.sh "$settings" --documents "$documents"
fi
port=$(sed -n 's/^port=\([0-9]*\).*/\1/p' "$settings" | head -n1)
port=${port:-47812}

sim=
xvfb=
xvfb_dir=
cleanup() {
    if [ -n "$sim" ]; then
        kill "$sim" 2>/dev/null || true
        wait "$sim" 2>/dev/null || true
    fi
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
    fi
    if [ -n "$xvfb_dir" ]; then
        rm -rf "$xvfb_dir"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ -z "${DISPLAY:-}" ]; then
    # A private X server, as the tests use (tests/support/with-xvfb.sh).
    xvfb_dir=$(mktemp -d)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset -auth /dev/null \
        3>"$xvfb_dir/display" >"$xvfb_dir/xvfb.log" 2>&1 &
    xvfb=$!
    for _ in $(seq 200); do
        [ -s "$xvfb_dir/display" ] && break
        sleep 0.05
    done
    if ! [ -s "$xvfb_dir/display" ]; then
        echo "run.sh: the X server did not start" >&2
        cat "$xvfb_dir/xvfb.log" >&2
        exit 1
    fi
    export DISPLAY=":$(head -n1 "$xvfb_dir/display")"
    unset XAUTHORITY
    echo "No display: running under Xvfb on $DISPLAY; the server listens on port $port"
fi

"$bin/tools/vantor-sim/vantor-sim" --quiet &
sim=$!

if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "run.sh: port $port is in use by another program; Vantor's server cannot listen" \
        "there until it is free (or another port is set in the window)" >&2
fi

if [ "$port" = 47812 ]; then
    poll="$client telemetry"
else
    poll="$client --port $port telemetry"
fi
cat <<EOF
Demo: vantor-sim plays the simulator; Vantor starts its server by itself.
Demo settings: $settings (your own settings are not touched)
Poll the telemetry from another terminal with:
    $poll
Close the Vantor window (or press Ctrl+C) to end the demo.
EOF

"$bin/app/vantor"
