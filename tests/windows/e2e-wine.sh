#!/usr/bin/env bash
# End to end under Wine, as a Windows user runs it: vantor-windows-x64.zip is
# unpacked into a temporary folder, and vantor-sim.exe (replaying a recording)
# and vantor.exe start from there in a fresh Wine prefix inside a private X
# server, without WINEPATH, so every DLL must come from the folder. The Linux
# vantor-client talks to the server on 127.0.0.1; window-probe.exe finds,
# measures, focuses and closes windows.
#
#   e2e-wine.sh ZIP WINDOW_PROBE_EXE LINUX_VANTOR_CLIENT
#
# VANTOR_FIXTURES names the folder of the recordings. Prints one "ok" or
# "not ok" line per check; exits 1 if any check failed.
set -u -o pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${VANTOR_E2E_IN_XVFB:-}" ]; then
    export VANTOR_E2E_IN_XVFB=1
    exec "$here/../support/with-xvfb.sh" bash "$0" "$@"
fi

if [ $# -ne 3 ]; then
    echo "usage: e2e-wine.sh ZIP WINDOW_PROBE_EXE LINUX_VANTOR_CLIENT" >&2
    exit 2
fi
# Absolute, as the test moves into its own folder.
zip_file=$(realpath -- "$1")
probe_exe=$(realpath -- "$2")
client=$(realpath -- "$3")
fixtures=${VANTOR_FIXTURES:-}
recording="$fixtures/redbullring-testing.ibt"
sim_title="iRacing.com Simulator"
witness_title="Vantor test witness"

# shellcheck source=tests/support/shell-checks.sh
. "$here/../support/shell-checks.sh"
[ -f "$zip_file" ] || die "no package at $zip_file"
[ -f "$probe_exe" ] || die "no window-probe at $probe_exe"
[ -x "$client" ] || die "no Linux vantor-client at $client (build the default preset first)"
[ -f "$recording" ] || die "no recording at $recording (VANTOR_FIXTURES)"
[ -f "$fixtures/app.ini" ] || die "no app.ini in $fixtures"

make_work_folder vantor-e2e

# shellcheck source=tests/support/wine-package-env.sh
. "$here/../support/wine-package-env.sh"

json_value() { # KEY JSON-TEXT: the member's value as the text shows it
    printf '%s\n' "$2" | sed -n "s/^ *\"$1\": \(.*\)$/\1/p" | sed 's/,$//'
}
between() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v != "" && v + 0 >= lo && v + 0 <= hi) }'; }
lines_after() { tail -n +"$(($2 + 1))" "$1" | tr -d '\r'; }
line_count() { wc -l <"$1"; }
has_line() { lines_after "$1" "$2" | grep -qxF "$3"; }
has_match() { lines_after "$1" "$2" | grep -q "$3"; }

port=$(free_port) || die "found no free port"
web_port=$(free_port) || die "found no free port"
[ "$web_port" != "$port" ] || web_port=$(free_port) || die "found no free port"

# --- set-up: the folder, the prefix, the simulator's documents, the settings ---
mkdir -p "$tmp/unpacked" "$tmp/documents"
unzip -q "$zip_file" -d "$tmp/unpacked" || die "cannot unpack $zip_file"
folder="$tmp/unpacked/vantor-windows-x64"
[ -f "$folder/vantor.exe" ] || die "the package has no vantor-windows-x64/vantor.exe"
cp "$fixtures/app.ini" "$tmp/documents/app.ini"
cd "$tmp" || die "cannot enter $tmp"

write_vantor_settings "$port" "$web_port" "$tmp/documents"
echo "# settings file $settings, port $port, dashboard port $web_port"

# --- start the simulator's stand-in and Vantor from the unpacked folder ---
wine "$folder/vantor-sim.exe" --replay "$(windows_path "$recording")" \
    >"$tmp/sim.out" 2>"$tmp/sim.err" &
background+=($!)
sim_pid=$!
probe wait "$sim_title" 30000 >/dev/null || {
    cat "$tmp/sim.err" >&2
    die "the stand-in's window did not appear"
}

# Qt's log goes to stderr, for the record when something fails.
WINEQT_FORCE_STDERR_LOGGING=1 wine "$folder/vantor.exe" >"$tmp/vantor.out" 2>&1 &
vantor_pid=$!
background+=($!)
print_logs() {
    echo "# --- vantor.exe output"
    sed 's/^/#   /' "$tmp/vantor.out"
    echo "# --- vantor-sim.exe output"
    sed 's/^/#   /' "$tmp/sim.out" "$tmp/sim.err"
}

window_appears() { probe wait "$1" 30000 >/dev/null; }
detail='tail -n 5 "$tmp/vantor.out"'
check 'vantor.exe from the unpacked folder opens its window titled "Vantor"' window_appears Vantor
if ((failures)); then
    print_logs
    exit 1
fi

# For a look at the desktop when something is off: VANTOR_E2E_SCREENSHOT=FILE.png
# (needs ImageMagick's import).
if [ -n "${VANTOR_E2E_SCREENSHOT:-}" ]; then
    sleep 1
    import -window root "$VANTOR_E2E_SCREENSHOT" 2>/dev/null || echo "# no screenshot taken"
fi

# --- the window's size, for the log ---
size=$(probe size Vantor)
echo "# window under Wine: $(printf '%s\n' "$size" | tr '\n' ' ')"

server_answers() { [ "$(ask server-name)" = "vantor" ]; }
detail='echo "port $port: $(ask server-name)"'
check 'the server started by itself answers the server name "vantor"' wait_until 30 server_answers
server_up=$((failures == 0))

check_replies() {
    # --- the replies ---
    autochat_want='Pitting In$|Pitting Out$|Pass Left$|Pass Right$|Sorry!$|Thanks!$|||Quit yo Jibber-jabber!$|Shut up, crazy fool!$|||||'
    autochat=$(ask autochat)
    detail='echo "got: $autochat"'
    check "the auto-chat texts come from the documents folder's app.ini" \
        test "$autochat" = "$autochat_want"

    # The sampler starts after the monitor's first look; until then the
    # replies carry the initial values.
    telemetry_live() {
        telemetry=$(ask telemetry)
        between "$(json_value SessionTimeSinceStarted "$telemetry")" 0.001 1e9
    }
    wait_until 20 telemetry_live
    fuel=$(json_value FuelLevel "$telemetry")
    session_time=$(json_value SessionTimeSinceStarted "$telemetry")
    detail='echo "FuelLevel $fuel"'
    check "telemetry carries the recording's FuelLevel (about 60)" between "$fuel" 59 61
    detail='echo "SessionTimeSinceStarted $session_time"'
    check "telemetry carries the recording's session time (932.0 to 938.49)" \
        between "$session_time" 932.0 938.49

    session_live() {
        session=$(ask session)
        [ "$(json_value WI.Trackname "$session")" != '"n/a"' ] &&
            [ "$(json_value SI.SessionType "$session")" != '"n/a"' ]
    }
    wait_until 10 session_live
    detail='printf "%s" "$session" | tr "\n" " "'
    check 'the session reply names the track "spielberg gp"' \
        test "$(json_value WI.Trackname "$session")" = '"spielberg gp"'
    check 'the session reply has the session type "Offline Testing"' \
        test "$(json_value SI.SessionType "$session")" = '"Offline Testing"'

    # --- the variable requests: values by name, and pushed samples ---
    values=$(ask 211 "SessionTime,FuelLevel,NoSuchVar")
    detail='echo "got: $values"'
    values_ok() {
        [[ "$values" =~ ^\{\"tick\":[0-9]+,\"state\":\"running\",\"values\":\{\"SessionTime\":([0-9.e+]+),\"FuelLevel\":([0-9.e+]+),\"NoSuchVar\":null\}\}$ ]] &&
            between "${BASH_REMATCH[1]}" 932.0 1e9 && between "${BASH_REMATCH[2]}" 59 61
    }
    check "211 gives the recording's SessionTime and FuelLevel, null for an unknown name" values_ok

    # A subscriber of every sample, read for three seconds through a plain
    # socket. The stand-in plays 60 samples a second and sets the data-ready
    # event for each: a feed that waited on the event gets nearly all of them,
    # one that only slept out its waits would get ten a second.
    push_body="213;000007;0;SessionTime,FuelLevel;"
    pushes() {
        exec 3<>"/dev/tcp/127.0.0.1/$port" || return 1
        printf '@%06d;%s' "${#push_body}" "$push_body" >&3
        timeout 3 cat <&3 >"$tmp/pushes.out"
        exec 3<&-
        return 0
    }
    pushes
    subscribed_reply='@000092;213;000007;{"subscribed":["SessionTime","FuelLevel"],"unknown":[],"hz":0,"state":"running"};'
    pushed=$(grep -o '@[0-9]\{6\};213;000007;{"tick":[0-9]*,"state":"running","values":{"SessionTime":[0-9.e+]*,"FuelLevel":[0-9.e+]*},"update":[0-9]*};' \
        "$tmp/pushes.out" | wc -l)
    detail='head -c 300 "$tmp/pushes.out"'
    check "213 is answered with the subscribed names" \
        test "$(head -c ${#subscribed_reply} "$tmp/pushes.out")" = "$subscribed_reply"
    echo "# $pushed pushed frames in 3 s"
    detail='echo "$pushed pushed frames in 3 s"'
    check "213 pushes samples at the simulator's rate (at least 90 in 3 s)" test "$pushed" -ge 90

    # --- chat macros and simulator commands reach it as its broadcast message ---
    # expect_broadcast "CLIENT ARGS" REPLY LINE: the request is acknowledged
    # with REPLY and the stand-in prints LINE for the message it got.
    expect_broadcast() {
        local request=$1 want_reply=$2 want_line=$3
        mark=$(line_count "$tmp/sim.out")
        # shellcheck disable=SC2086 # the request's words go as separate arguments
        reply=$(ask $request)
        detail='echo "reply: $reply"'
        check "$request is acknowledged with \"$want_reply\"" test "$reply" = "$want_reply"
        detail='echo "stand-in saw: $(lines_after "$tmp/sim.out" "$mark" | tr "\n" " ")"'
        check "$request reaches the stand-in as \"$want_line\"" \
            wait_until 10 has_line "$tmp/sim.out" "$mark" "$want_line"
    }
    expect_broadcast "macro 3" "Button ok" "broadcast kind=8 arg1=0 arg2=2"
    expect_broadcast "pit fuel 20" "PIT OK" "broadcast kind=9 arg1=2 arg2=20"
    expect_broadcast "broadcast 10 1 0" "BROADCAST OK" "broadcast kind=10 arg1=1 arg2=0"

    # --- a key press reaches the simulator only while it has the foreground ---
    # The window monitor looks once a second; two looks make sure it has seen
    # the new foreground window.
    monitor_period=2.2
    foreground=$(probe foreground "$sim_title")
    detail='echo "$foreground"'
    check "the stand-in's window can be brought to the foreground" \
        test "$foreground" = "foreground $sim_title"
    sleep "$monitor_period"
    mark=$(line_count "$tmp/sim.out")
    reply=$(ask key 13)
    detail='echo "reply: $reply"'
    check 'key 13 is acknowledged with "KEY OK"' test "$reply" = "KEY OK"
    detail='echo "stand-in saw: $(lines_after "$tmp/sim.out" "$mark" | tr "\n" " ")"'
    check "key 13 reaches the stand-in in the foreground: key down vk=13" \
        wait_until 10 has_line "$tmp/sim.out" "$mark" "key down vk=13"
    check "key 13 reaches the stand-in in the foreground: key up vk=13" \
        wait_until 5 has_line "$tmp/sim.out" "$mark" "key up vk=13"

    # Another window takes the foreground; it reports every key it receives.
    wine "$probe_exe" own "$witness_title" 30 >"$tmp/witness.out" 2>&1 &
    background+=($!)
    detail='cat "$tmp/witness.out"'
    check "a window of the test takes the foreground" \
        wait_until 15 has_line "$tmp/witness.out" 0 "foreground $witness_title"
    detail='echo "witness saw: $(tr "\n" " " <"$tmp/witness.out")"'
    check "the test's window receives synthesized keys (its own F24)" \
        wait_until 10 has_line "$tmp/witness.out" 0 "key up vk=135"
    sleep "$monitor_period"
    mark=$(line_count "$tmp/sim.out")
    witness_mark=$(line_count "$tmp/witness.out")
    reply=$(ask key 13)
    detail='echo "reply: $reply"'
    check 'key 13 is acknowledged with "KEY OK" while another window has the foreground' \
        test "$reply" = "KEY OK"
    # The two keys above arrived within moments; give this one as long again.
    sleep 3
    no_key_13() { ! has_match "$1" "$2" "vk=13$"; }
    detail='echo "stand-in saw: $(lines_after "$tmp/sim.out" "$mark" | tr "\n" " ")"'
    check "key 13 does not reach the stand-in while another window has the foreground" \
        no_key_13 "$tmp/sim.out" "$mark"
    detail='echo "witness saw: $(lines_after "$tmp/witness.out" "$witness_mark" | tr "\n" " ")"'
    check "no key is synthesized while the simulator is not in the foreground" \
        no_key_13 "$tmp/witness.out" "$witness_mark"
}
if ((server_up)); then
    check_replies
fi

# --- the dashboard's WebSocket pushes samples to a Linux client ---
if ((server_up)); then
    pushes=$(/usr/bin/python3 "$here/../web/ws_probe.py" --port "$web_port" --count 30 --timeout 30 \
        Speed SessionTime 2>&1)
    ticks=$(printf '%s\n' "$pushes" | sed -n 's/.*"tick":\([0-9]*\).*/\1/p')
    rising() { [ "$(printf '%s\n' "$ticks" | wc -l)" -eq 30 ] && printf '%s\n' "$ticks" | sort -n -c 2>/dev/null && [ "$(printf '%s\n' "$ticks" | sort -u | wc -l)" -eq 30 ]; }
    detail='printf "%s\n" "$pushes" | head -n 5'
    check "vantor.exe pushes 30 samples with rising ticks over the dashboard's WebSocket" rising
fi

# --- closing the window stores the settings ---
grep -q '^windowgeometry=' "$settings" && die "the settings file had a geometry before closing"
closing=$(probe close Vantor)
vantor_gone() { ! kill -0 "$vantor_pid" 2>/dev/null; }
detail='echo "$closing"'
check "closing the window ends vantor.exe" wait_until 20 vantor_gone
ini=$(tr -d '\r' <"$settings" 2>/dev/null)
detail='printf "%s" "$ini" | tr "\n" " " | cut -c1-400'
stored() { printf '%s\n' "$ini" | grep -qxF "$1"; }
stored_prefix() { printf '%s\n' "$ini" | grep -q "^$1"; }
# QSettings quotes a value that holds a ";" (as a state's bytes may).
check "closing stores the window geometry" stored_prefix 'windowgeometry="\{0,1\}@ByteArray('
check "closing stores the window state" stored_prefix 'windowstate="\{0,1\}@ByteArray('
check "closing stores the port" stored "port=$port"
check "closing stores the autostart setting" stored "autostartserver=true"
check "closing keeps the documents folder" stored "iracingdocument=Z:${tmp}/documents"

probe close "$sim_title" >/dev/null
sim_gone() { ! kill -0 "$sim_pid" 2>/dev/null; }
wait_until 10 sim_gone

echo "# $checks checks, $failures failed"
if ((failures)); then
    print_logs
    exit 1
fi
exit 0
