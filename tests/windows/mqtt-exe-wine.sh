#!/usr/bin/env bash
# The whole vantor.exe of the Windows package under Wine, publishing to
# Debian's Linux mosquitto on 127.0.0.1: once plain, once over TLS with a CA
# made here. vantor-sim.exe replays a recording; Vantor starts with MQTT on in
# its settings, says "online" (retained), publishes the recording's telemetry,
# and says "offline" when its window is closed.
#
#   mqtt-exe-wine.sh ZIP WINDOW_PROBE_EXE
#
# VANTOR_FIXTURES names the folder of the recordings. Prints one "ok" or
# "not ok" line per check, and how long each start took; exits 1 if any
# check failed.
set -u -o pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${VANTOR_E2E_IN_XVFB:-}" ]; then
    export VANTOR_E2E_IN_XVFB=1
    exec "$here/../support/with-xvfb.sh" bash "$0" "$@"
fi
if [ $# -ne 2 ]; then
    echo "usage: mqtt-exe-wine.sh ZIP WINDOW_PROBE_EXE" >&2
    exit 2
fi
zip_file=$(realpath -- "$1")
probe_exe=$(realpath -- "$2")
fixtures=${VANTOR_FIXTURES:-}
recording="$fixtures/redbullring-testing.ibt"

# shellcheck source=tests/support/shell-checks.sh
. "$here/../support/shell-checks.sh"
[ -f "$zip_file" ] || die "no package at $zip_file"
[ -f "$probe_exe" ] || die "no window-probe at $probe_exe"
[ -f "$recording" ] || die "no recording at $recording (VANTOR_FIXTURES)"
[ -f "$fixtures/app.ini" ] || die "no app.ini in $fixtures"

make_work_folder vantor-mqtt-wine
# shellcheck source=tests/support/wine-package-env.sh
. "$here/../support/wine-package-env.sh"

mkdir -p "$tmp/unpacked" "$tmp/documents"
unzip -q "$zip_file" -d "$tmp/unpacked" || die "cannot unpack $zip_file"
folder="$tmp/unpacked/vantor-windows-x64"
[ -f "$folder/vantor.exe" ] || die "the package has no vantor-windows-x64/vantor.exe"
cp "$fixtures/app.ini" "$tmp/documents/app.ini"
cd "$tmp" || die "cannot enter $tmp"

# --- the broker: a plain listener and a TLS one whose certificate names 127.0.0.1 ---
plain=$(free_port) || die "found no free port"
tls=$(free_port) || die "found no free port"
[ "$tls" != "$plain" ] || tls=$(free_port) || die "found no free port"
# shellcheck source=tests/windows/mqtt-broker.sh
. "$here/mqtt-broker.sh"
make_broker_ca || die "cannot make the CA"
make_broker_cert local "IP:127.0.0.1,DNS:localhost" || die "cannot make the broker's certificate"
write_broker_conf "$plain" "$tls" local
start_broker "$plain" || die "mosquitto did not listen on $plain"
background+=("$broker_pid")
mosquitto_sub -h 127.0.0.1 -p "$plain" -q 1 -v -t 'wine/#' >received.txt 2>&1 &
background+=($!)

# --- the simulator's stand-in, for both runs ---
wineserver -p 2>/dev/null
write_vantor_settings "$(free_port)" "$(free_port)" "$tmp/documents"
wine "$folder/vantor-sim.exe" --no-window --replay "$(windows_path "$recording")" \
    >sim.out 2>sim.err &
background+=($!)
sim_publishing() { grep -q "publishing" sim.out 2>/dev/null; }
wait_until 30 sim_publishing || die "the stand-in did not start: $(cat sim.err)"

count() { grep -c "^$1 " received.txt 2>/dev/null; }
has() { grep -qxF "$1" received.txt 2>/dev/null; }
telemetry_fuel() { # the newest telemetry message's FuelLevel
    grep "^$1/telemetry " received.txt | tail -n 1 | sed -n 's/.*"FuelLevel":\([0-9.e+]*\).*/\1/p'
}

# run MODE PORT [SETTINGS...]: vantor.exe with MQTT to PORT under wine/MODE
run() {
    local mode=$1 port=$2 prefix="wine/$1"
    shift 2
    local sets=(--set mqtt/enabled=true --set mqtt/host=127.0.0.1 --set "mqtt/port=$port"
        --set "mqtt/topicprefix=$prefix" --set mqtt/telemetryhz=10 --set mqtt/racehz=1
        --set mqtt/telemetryvars=SessionTime,FuelLevel --set mqtt/homeassistant=false)
    for s in "$@"; do sets+=(--set "$s"); done
    "$here/../support/write-profile.sh" "$settings" --port "$(free_port)" --no-web \
        --documents "Z:$tmp/documents" "${sets[@]}" || die "cannot write the settings"

    local started=$EPOCHREALTIME
    WINEQT_FORCE_STDERR_LOGGING=1 wine "$folder/vantor.exe" >"vantor-$mode.out" 2>&1 &
    local pid=$!
    background+=($pid)
    online() { has "$prefix/status online"; }
    detail='tail -n 5 "vantor-$mode.out"; tail -n 5 broker.log'
    check "$mode: vantor.exe says \"online\" on $prefix/status" wait_until 60 online
    echo "# $mode: online $(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }') s after vantor.exe started"
    telemetry_flows() { [ "$(count "$prefix/telemetry")" -ge 20 ]; }
    check "$mode: vantor.exe publishes telemetry (20 messages)" wait_until 30 telemetry_flows
    local before=$(count "$prefix/telemetry") from=$SECONDS
    sleep 5
    echo "# $mode: $(( ($(count "$prefix/telemetry") - before) / (SECONDS - from) )) telemetry messages a second (10 set)"
    detail='grep "^$prefix/telemetry " received.txt | tail -n 2'
    check "$mode: the telemetry carries the recording's FuelLevel (about 60)" \
        between "$(telemetry_fuel "$prefix")" 59 61
    race_flows() { [ "$(count "$prefix/race")" -ge 1 ]; }
    check "$mode: vantor.exe publishes the race record" wait_until 10 race_flows

    probe close Vantor >/dev/null
    gone() { ! kill -0 "$pid" 2>/dev/null; }
    check "$mode: closing the window ends vantor.exe" wait_until 20 gone
    offline() { has "$prefix/status offline"; }
    check "$mode: vantor.exe says \"offline\" when it ends" wait_until 10 offline
}

between() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v != "" && v + 0 >= lo && v + 0 <= hi) }'; }

run plain "$plain"
# The CA by its Windows path, with forward slashes (the settings file reads a
# backslash as an escape).
run tls "$tls" mqtt/tls=true "mqtt/cafile=Z:$tmp/ca.crt" mqtt/verifyservername=true

echo "# $checks checks, $failures failed"
if ((failures)); then
    echo "# --- received"
    sed 's/^/#   /' received.txt | tail -n 20
    echo "# --- broker"
    sed 's/^/#   /' broker.log | tail -n 20
    exit 1
fi
exit 0
