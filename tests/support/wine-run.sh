#!/usr/bin/env bash
# Runs a Windows program under Wine inside a private X server. The Wine prefix
# is VANTOR_WINEPREFIX (created on first use); the MinGW runtime and, when
# VANTOR_QT_MINGW names it, Qt's DLLs are found through WINEPATH.
set -u
here=$(cd "$(dirname "$0")" && pwd)

to_windows_path() { printf 'Z:%s' "${1//\//\\}"; }

export WINEPREFIX="${VANTOR_WINEPREFIX:-${TMPDIR:-/tmp}/vantor-wineprefix-$(id -u)}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

dlls=(/usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)
[ -n "${VANTOR_QT_MINGW:-}" ] && dlls+=("$VANTOR_QT_MINGW/bin")
winepath=""
for d in "${dlls[@]}"; do winepath+="$(to_windows_path "$d");"; done
export WINEPATH="$winepath"
[ -n "${VANTOR_QT_MINGW:-}" ] && export QT_PLUGIN_PATH="$(to_windows_path "$VANTOR_QT_MINGW/plugins")"

# QtTest's plain-text log goes to the debugger channel unless Qt believes
# stderr is a console, which it never is here.
export QT_FORCE_STDERR_LOGGING=1

# Wine keeps QT_* variables of the host for itself and hands a program only
# those spelled WINEQT_*, so forward them under that name.
for name in $(compgen -e); do
    [[ "$name" == QT_* ]] && export "WINE$name=${!name}"
done

if [ -n "${VANTOR_FIXTURES:-}" ] && [ "${VANTOR_FIXTURES:0:1}" = "/" ]; then
    export VANTOR_FIXTURES="$(to_windows_path "$VANTOR_FIXTURES")"
fi

mkdir -p "$(dirname "$WINEPREFIX")"
(
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "wine-run: creating Wine prefix $WINEPREFIX" >&2
        wine wineboot -i >/dev/null 2>&1
        wineserver -w
    fi
) 9>"$WINEPREFIX.lock"

exec "$here/with-xvfb.sh" wine "$@"
