#!/usr/bin/env bash
# The Windows build's broker connection under Wine against Debian's Linux
# mosquitto on 127.0.0.1: plain, TLS with a CA made here, and TLS to a
# listener whose certificate names another host (refused).
#   mqtt-wine.sh MQTT_PROBE_EXE
set -eu
probe=$1
here=$(cd "$(dirname "$0")" && pwd)
run="$here/../support/wine-run.sh"
work=$(mktemp -d)
broker_pid=""
cleanup() { [ -n "$broker_pid" ] && kill "$broker_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
cd "$work"

# shellcheck source=tests/support/shell-checks.sh
. "$here/../support/shell-checks.sh"
plain=$(free_port); tls=$(free_port); wrong=$(free_port)

# shellcheck source=tests/windows/mqtt-broker.sh
. "$here/mqtt-broker.sh"
make_broker_ca
make_broker_cert local "IP:127.0.0.1,DNS:localhost"
make_broker_cert elsewhere "DNS:not-this-host.example"
write_broker_conf "$plain" "$tls" local "$wrong" elsewhere
start_broker "$plain" || { echo "FAIL: mosquitto did not listen on $plain"; exit 1; }

mosquitto_sub -h 127.0.0.1 -p $plain -t 'wine/#' -q 1 -v > received.txt &
sub_pid=$!
sleep 0.5
ca_windows="Z:${work//\//\\}\\ca.crt"

status=0
"$run" "$probe" 127.0.0.1 $plain wine/plain "from windows, plain" || { echo "FAIL: plain"; status=1; }
"$run" "$probe" 127.0.0.1 $tls wine/tls "from windows, TLS" "$ca_windows" || { echo "FAIL: TLS"; status=1; }
"$run" "$probe" localhost $tls wine/tlsname "from windows, TLS by name" "$ca_windows" || { echo "FAIL: TLS by name"; status=1; }
if "$run" "$probe" 127.0.0.1 $wrong wine/wrong "must not arrive" "$ca_windows"; then
    echo "FAIL: a certificate for another host name was taken"; status=1
fi
sleep 0.5
kill $sub_pid 2>/dev/null || true
cat received.txt
grep -qx "wine/plain from windows, plain" received.txt || { echo "FAIL: plain message missing"; status=1; }
grep -qx "wine/tls from windows, TLS" received.txt || { echo "FAIL: TLS message missing"; status=1; }
grep -qx "wine/tlsname from windows, TLS by name" received.txt || { echo "FAIL: TLS-by-name message missing"; status=1; }
if grep -q "wine/wrong" received.txt; then echo "FAIL: refused message arrived"; status=1; fi
[ $status = 0 ] && echo "windows mqtt: all passed"
exit $status
