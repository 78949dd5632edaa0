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

# Starts the prefix's one Wine server, creates the prefix and writes Vantor's
# settings in it: the server starts by itself on PORT, the dashboard on
# WEB_PORT, and the simulator's documents are DOCUMENTS (a Linux folder).
# Sets $settings to the settings file.
write_vantor_settings() { # PORT WEB_PORT DOCUMENTS
    wineserver -p 2>/dev/null # one server for the whole run
    wine wineboot -i >/dev/null 2>&1 || die "cannot create the Wine prefix"
    local local_app_data settings_dir
    local_app_data=$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')
    settings_dir=$(winepath -u "$local_app_data\\vantor" 2>/dev/null)
    [ -n "$local_app_data" ] && [ -n "$settings_dir" ] ||
        die "cannot find the profile's local application data"
    settings="$settings_dir/vantor.ini"
    mkdir -p "$settings_dir"
    "$(dirname "${BASH_SOURCE[0]}")/write-profile.sh" "$settings" --port "$1" --web-port "$2" \
        --documents "Z:$3"
}
