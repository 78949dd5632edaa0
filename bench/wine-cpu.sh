#!/usr/bin/env bash
# The Windows build's CPU under Wine: vantor.exe and the stand-in simulator
# vantor-sim.exe (its made-up session, 60 samples a second) start from the
# unpacked portable zip in a fresh Wine prefix inside a private X server;
# the CPU of vantor.exe's process (user + system time from /proc over the
# wall time, in % of one core) is then taken with no client, with 20 TCP
# subscribers (the Linux vantor-client, every sample) and with 20 browsers
# (WebSocket clients subscribing to the dashboard page's variables, every
# sample).
#
#   bench/wine-cpu.sh ZIP LINUX_VANTOR_CLIENT [SECONDS]
#
# Run it pinned like the other benches (taskset -c 2-14 ...). Prints one
# line per step; the figures go to bench/README.md beside the Linux ones.
set -u -o pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${VANTOR_BENCH_IN_XVFB:-}" ]; then
    export VANTOR_BENCH_IN_XVFB=1
    exec "$here/../tests/support/with-xvfb.sh" bash "$0" "$@"
fi
if [ $# -lt 2 ]; then
    echo "usage: wine-cpu.sh ZIP LINUX_VANTOR_CLIENT [SECONDS]" >&2
    exit 2
fi
zip_file=$(realpath -- "$1")
client=$(realpath -- "$2")
seconds=${3:-10}
ws_probe="$here/../tests/web/ws_probe.py"
browser_vars=(Speed RPM Gear Lap LapCompleted SessionLapsRemainEx SessionLapsRemain
    SessionTimeRemain PlayerCarPosition PlayerCarClassPosition PlayerCarIdx LapCurrentLapTime
    LapLastLapTime LapBestLapTime FuelLevel SessionFlags EngineWarnings AirTemp TrackTempCrew
    TrackTemp DisplayUnits CarIdxPosition CarIdxClassPosition CarIdxLap CarIdxF2Time OnPitRoad)

# shellcheck source=tests/support/shell-checks.sh
. "$here/../tests/support/shell-checks.sh"
[ -f "$zip_file" ] || die "no package at $zip_file"
[ -x "$client" ] || die "no Linux vantor-client at $client"

make_work_folder vantor-winecpu
clients=()
stop_clients() {
    local pid
    for pid in "${clients[@]}"; do
        kill "$pid" 2>/dev/null
    done
    # With no pid, wait would wait for every child, vantor.exe too.
    [ ${#clients[@]} -eq 0 ] || wait "${clients[@]}" 2>/dev/null
    clients=()
}
before_end() { stop_clients; }

probe_exe=/dev/null # not used: no window is probed here
# shellcheck source=tests/support/wine-package-env.sh
. "$here/../tests/support/wine-package-env.sh"

port=$(free_port) || die "found no free port"
web_port=$(free_port) || die "found no free port"
[ "$web_port" != "$port" ] || web_port=$(free_port) || die "found no free port"

mkdir -p "$tmp/unpacked" "$tmp/documents"
unzip -q "$zip_file" -d "$tmp/unpacked" || die "cannot unpack $zip_file"
folder="$tmp/unpacked/vantor-windows-x64"
[ -f "$folder/vantor.exe" ] || die "the package has no vantor-windows-x64/vantor.exe"
cd "$tmp" || die "cannot enter $tmp"

write_vantor_settings "$port" "$web_port" "$tmp/documents"
wine "$folder/vantor-sim.exe" --prepare-documents "$(windows_path "$tmp/documents")" \
    >/dev/null 2>&1 || die "the stand-in could not write a documents folder"

wine "$folder/vantor-sim.exe" >"$tmp/sim.out" 2>&1 &
background+=($!)
wine "$folder/vantor.exe" >"$tmp/vantor.out" 2>&1 &
background+=($!)

# The server answers, and the stand-in's samples come through.
answered=""
for _ in $(seq 1 120); do
    if "$client" --port "$port" --timeout 1000 get Speed 2>/dev/null | grep -q '"tick":[1-9]'; then
        answered=1
        break
    fi
    sleep 0.5
done
[ -n "$answered" ] || die "vantor.exe did not serve the stand-in's samples within a minute"

vantor_pid=$(pgrep -f -n 'vantor-windows-x64[/\\]vantor\.exe' || true)
[ -n "$vantor_pid" ] || die "cannot find vantor.exe's process"
ticks_per_second=$(getconf CLK_TCK)

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$vantor_pid/stat"; }
measure() { # LABEL: vantor.exe's CPU over $seconds, in % of one core
    sleep 2 # past the set-up
    local before after start end
    before=$(cpu_ticks)
    start=$(date +%s.%N)
    sleep "$seconds"
    after=$(cpu_ticks)
    end=$(date +%s.%N)
    awk -v l="$1" -v t="$((after - before))" -v hz="$ticks_per_second" -v s="$start" -v e="$end" \
        'BEGIN { printf "%-24s %6.2f %% of a core\n", l, 100 * t / hz / (e - s) }'
}

echo "# vantor.exe under Wine ($(wine --version 2>/dev/null)), stand-in at 60 Hz, ${seconds} s a step"
measure "no client"

for _ in $(seq 1 20); do
    "$client" --port "$port" subscribe 0 Speed,RPM,Gear >/dev/null 2>&1 &
    clients+=($!)
done
measure "20 TCP subscribers"
stop_clients

for _ in $(seq 1 20); do
    python3 "$ws_probe" --port "$web_port" --count 100000000 --timeout 100000 \
        "${browser_vars[@]}" >/dev/null 2>&1 &
    clients+=($!)
done
measure "20 browsers"
stop_clients
