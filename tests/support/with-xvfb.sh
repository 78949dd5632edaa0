#!/usr/bin/env bash
# Runs a command inside a private X server of its own, so tests that move the
# keyboard focus or search windows can run in parallel. -noreset: without it
# the server resets whenever its last client leaves, and a test that opens its
# next connection during the reset finds no display.
set -u
tmp=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset -auth /dev/null 3>"$tmp/display" \
    >"$tmp/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 200); do
    [ -s "$tmp/display" ] && break
    sleep 0.05
done
if ! [ -s "$tmp/display" ]; then
    echo "with-xvfb: the X server did not start" >&2
    cat "$tmp/xvfb.log" >&2
    kill "$xvfb" 2>/dev/null
    rm -rf "$tmp"
    exit 1
fi
export DISPLAY=":$(head -n1 "$tmp/display")"
unset XAUTHORITY
"$@"
rc=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$tmp"
exit "$rc"
