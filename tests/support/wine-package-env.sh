# shellcheck shell=bash
# Shared by the tests that run a Windows package as a user gets it. Source it
# after setting $tmp (the test's own folder), $probe_exe and $client: Wine
# then uses a prefix of its own in $tmp, and nothing of the build leaks in
# (no DLL search path, no Qt settings).
#   windows_path PATH        the Linux path as Wine's Z: drive names it
#   probe ARGS...            runs window-probe.exe
#   ask ARGS...              runs the Linux vantor-client against $port

unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM
for name in $(compgen -e); do
    [[ "$name" == WINEQT_* ]] && unset "$name"
done
export WINEPREFIX="$tmp/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

windows_path() { printf 'Z:%s' "${1//\//\\}"; }
probe() { wine "$probe_exe" "$@" 2>/dev/null | tr -d '\r'; }
ask() { "$client" --port "$port" --timeout 5000 "$@" 2>&1; }
