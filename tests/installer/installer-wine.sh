#!/usr/bin/env bash
# The installer under Wine, as a Windows user meets it, in one fresh prefix
# inside a private X server:
#   - a silent install for this user: files, shortcuts, the uninstall entry;
#     the installed vantor.exe serves the Linux vantor-client and closes;
#     while it runs, neither installer nor uninstaller touches it;
#   - a silent uninstall that keeps the settings;
#   - an install into a chosen folder, upgraded in place by a higher version,
#     then uninstalled with the settings;
#   - an install for everyone, with the firewall commands it runs.
# The higher version is the same files rebuilt with makensis under another
# version, one file fewer and one more, and netsh replaced by a stand-in that
# logs its command line.
#
#   installer-wine.sh SETUP_EXE ZIP VERSION NETSH_STANDIN_EXE WINDOW_PROBE_EXE LINUX_VANTOR_CLIENT
#
# VANTOR_FIXTURES names the folder of the recordings (for its app.ini). Prints
# one "ok" or "not ok" line per check; exits 1 if any check failed.
set -u -o pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_root=$(cd "$here/../.." && pwd)

if [ -z "${VANTOR_INSTALLER_IN_XVFB:-}" ]; then
    export VANTOR_INSTALLER_IN_XVFB=1
    exec "$here/../support/with-xvfb.sh" bash "$0" "$@"
fi

if [ $# -ne 6 ]; then
    echo "usage: installer-wine.sh SETUP_EXE ZIP VERSION NETSH_STANDIN_EXE WINDOW_PROBE_EXE LINUX_VANTOR_CLIENT" >&2
    exit 2
fi
setup=$(realpath -- "$1")
zip_file=$(realpath -- "$2")
version=$3
standin_exe=$(realpath -- "$4")
probe_exe=$(realpath -- "$5")
client=$(realpath -- "$6")
fixtures=${VANTOR_FIXTURES:-}

# shellcheck source=tests/support/shell-checks.sh
. "$here/../support/shell-checks.sh"
[ -f "$setup" ] || die "no installer at $setup"
[ -f "$zip_file" ] || die "no package at $zip_file"
[ -f "$standin_exe" ] || die "no netsh stand-in at $standin_exe"
[ -f "$probe_exe" ] || die "no window-probe at $probe_exe"
[ -x "$client" ] || die "no Linux vantor-client at $client (build the default preset first)"
[ -f "$fixtures/app.ini" ] || die "no app.ini in $fixtures (VANTOR_FIXTURES)"

make_work_folder vantor-installer
vantor_pid=
before_end() { [ -z "$vantor_pid" ] || kill "$vantor_pid" 2>/dev/null; }

# shellcheck source=tests/support/wine-package-env.sh
. "$here/../support/wine-package-env.sh"
# Wine's desktop folder must not be the user's own.
for name in $(compgen -e); do
    [[ "$name" == XDG_* ]] && unset "$name"
done
export HOME="$tmp/home"
mkdir -p "$HOME"

unix_path() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }
run() { wine "$@" >>"$tmp/wine.out" 2>&1; }

uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
# reg_value ROOT\KEY NAME: the value's data as reg prints it, or nothing.
reg_value() {
    wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$2 \{2,\}REG_[A-Z_]* \{2,\}//p"
}
has_key() { wine reg query "$1" >/dev/null 2>&1; }
no_key() { ! has_key "$1"; }
# How many uninstall entries of the hive are Vantor's.
entries() {
    wine reg query "$1\\$uninstall_key" 2>/dev/null | tr -d '\r' | grep -ci '\\Uninstall\\Vantor$'
}
one_entry() { [ "$(entries "$1")" -eq 1 ]; }

# --- set-up: the prefix, its folders, the settings, the higher version ---
port=$(free_port) || die "found no free port"
wineserver -p 2>/dev/null # one server for the whole run
wine wineboot -i >/dev/null 2>&1 || die "cannot create the Wine prefix"
shell_folder() { wine cmd /c "echo %$1%" 2>/dev/null | tr -d '\r'; }
local_app_data=$(shell_folder LOCALAPPDATA)
app_data=$(shell_folder APPDATA)
user_profile=$(shell_folder USERPROFILE)
program_files=$(shell_folder ProgramW6432)
program_data=$(shell_folder ProgramData)
[ -n "$local_app_data" ] && [ -n "$app_data" ] && [ -n "$program_files" ] ||
    die "cannot find the profile's folders"
start_menu_user=$(unix_path "$app_data\\Microsoft\\Windows\\Start Menu\\Programs")/Vantor.lnk
start_menu_all=$(unix_path "$program_data\\Microsoft\\Windows\\Start Menu\\Programs")/Vantor.lnk
desktop_shortcut=$(unix_path "$user_profile\\Desktop")/Vantor.lnk
settings_dir=$(unix_path "$local_app_data\\vantor")
settings="$settings_dir/vantor.ini"
mkdir -p "$settings_dir" "$tmp/documents"
cp "$fixtures/app.ini" "$tmp/documents/app.ini"
# Forward slashes: the settings file reads a backslash as an escape.
"$here/../support/write-profile.sh" "$settings" --port "$port" --documents "Z:$tmp/documents"

mkdir -p "$tmp/unpacked" "$tmp/standin"
unzip -q "$zip_file" -d "$tmp/unpacked" || die "cannot unpack $zip_file"
files="$tmp/unpacked/vantor-windows-x64"
(cd "$files" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$tmp/zip-files"
cp "$standin_exe" "$tmp/standin/netsh.exe"
netsh_log="$tmp/standin/netsh.log"

# The higher version: without vantor-sim.exe, with a note it did not have.
higher_version=99.5
higher_files="$tmp/higher/vantor-windows-x64"
mkdir -p "$tmp/higher"
cp -r "$files" "$higher_files"
rm "$higher_files/vantor-sim.exe"
echo "only in the higher version" >"$higher_files/upgrade-note.txt"
higher_setup="$tmp/vantor-setup-$higher_version-x64.exe"
"$source_root/installer/make-installer.sh" "$higher_files" "$higher_version" "$higher_setup" \
    '-XSetCompressor /FINAL zlib' "-DNETSH=$(windows_path "$tmp/standin/netsh.exe")" \
    >"$tmp/makensis.out" 2>&1 || { cat "$tmp/makensis.out" >&2; die "cannot build the higher version"; }

# The files of an install folder, as the zip lists them.
installed_files() { (cd "$1" && find . -type f | sed 's|^\./||' | grep -vx uninstall.exe | LC_ALL=C sort); }
same_files_as_zip() { installed_files "$1" | cmp -s - "$tmp/zip-files"; }
shortcut_to() { [ -f "$1" ] && strings -e l "$1" | grep -qiF "$2"; }
gone() { [ ! -e "$1" ]; }

# --- a silent install for this user, into the default folder ---
setup_status() { run "$@"; status=$?; [ "$status" -eq "$want_status" ]; }
want_status=0
detail='echo "exit status $status"; tail -n 5 "$tmp/wine.out"'
check "the installer installs silently for this user (/S)" setup_status "$setup" /S
user_dir_windows="$local_app_data\\Programs\\Vantor"
user_dir=$(unix_path "$user_dir_windows")
key="HKCU\\$uninstall_key\\Vantor"
detail='installed_files "$user_dir" | diff - "$tmp/zip-files" | head -n 10'
check "it puts the zip's files into %LOCALAPPDATA%\\Programs\\Vantor" same_files_as_zip "$user_dir"
detail='ls "$user_dir"'
check "with its uninstaller" test -f "$user_dir/uninstall.exe"
detail='ls "$(dirname "$start_menu_user")"'
check "a Start-menu shortcut to vantor.exe" shortcut_to "$start_menu_user" "vantor.exe"
detail='ls "$(dirname "$desktop_shortcut")"'
check "a desktop shortcut to vantor.exe" shortcut_to "$desktop_shortcut" "vantor.exe"

value_is() { seen=$(reg_value "$key" "$1"); [ "$seen" = "$2" ]; }
detail='echo "seen [$seen]"'
check "the uninstall entry is named Vantor" value_is DisplayName "Vantor"
check "the uninstall entry has the version $version" value_is DisplayVersion "$version"
check "the uninstall entry names the publisher" value_is Publisher "The Vantor developers"
check "the uninstall entry's icon is vantor.exe's" value_is DisplayIcon "$user_dir_windows\\vantor.exe,0"
check "the uninstall entry has the install folder" value_is InstallLocation "$user_dir_windows"
check "the uninstall entry runs the uninstaller" value_is UninstallString "\"$user_dir_windows\\uninstall.exe\""
size_kb=$(( $(du -sk "$user_dir" | cut -f1) ))
size_close() {
    seen=$(reg_value "$key" EstimatedSize)
    [ -n "$seen" ] && (( (seen * 10 > size_kb * 9) && (seen * 10 < size_kb * 11) ))
}
detail='echo "EstimatedSize [$seen], du ${size_kb} KB"'
check "the uninstall entry's size is the folder's" size_close
detail='wine reg query "HKLM\\$uninstall_key\\Vantor" 2>&1 | head -n 5'
check "there is no entry for everyone" no_key "HKLM\\$uninstall_key\\Vantor"
detail='echo "seen [$(reg_value "$run_key" Vantor)]"'
check "Vantor does not start at sign-in unless chosen" test -z "$(reg_value "$run_key" Vantor)"

# --- the installed program runs ---
WINEQT_FORCE_STDERR_LOGGING=1 wine "$user_dir/vantor.exe" >"$tmp/vantor.out" 2>&1 &
vantor_pid=$!
server_answers() { [ "$(ask server-name)" = "vantor" ]; }
detail='echo "port $port: $(ask server-name)"; tail -n 5 "$tmp/vantor.out"'
check "the installed vantor.exe answers its server name (202) to vantor-client" wait_until 60 server_answers
telemetry=$(ask telemetry)
detail='printf "%s" "$telemetry" | head -c 300'
check "it serves the telemetry (207) as JSON" \
    bash -c '[[ "$1" == "{"*"\"FuelLevel\":"*"}" ]]' - "$telemetry"

want_status=2
detail='echo "exit status $status"'
check "the installer does not install over the running vantor.exe" setup_status "$setup" /S
check "the uninstaller does not remove the running vantor.exe" \
    setup_status "$user_dir/uninstall.exe" /S "_?=$user_dir_windows"
detail='installed_files "$user_dir" | diff - "$tmp/zip-files" | head -n 10'
check "the files stay in place meanwhile" same_files_as_zip "$user_dir"

closing=$(probe close Vantor)
vantor_gone() { ! kill -0 "$vantor_pid" 2>/dev/null; }
detail='echo "$closing"'
check "closing its window ends vantor.exe" wait_until 20 vantor_gone
vantor_gone || kill "$vantor_pid"
wait "$vantor_pid"
vantor_status=$?
vantor_pid=
detail='tail -n 5 "$tmp/vantor.out"'
check "vantor.exe exits with status 0" test "$vantor_status" -eq 0

# --- a silent uninstall keeps the settings ---
# The uninstaller copies itself away and returns; the copy does the work.
run "$user_dir/uninstall.exe" /S
detail='ls -R "$user_dir" | head -n 10'
check "the uninstaller removes the install folder" wait_until 60 gone "$user_dir"
# The shortcuts go after the folder, so they are waited for as well.
check "and the Start-menu shortcut" wait_until 10 gone "$start_menu_user"
check "and the desktop shortcut" wait_until 10 gone "$desktop_shortcut"
detail='wine reg query "$key" 2>&1 | head -n 5'
check "and the uninstall entry" wait_until 10 no_key "$key"
detail='ls -a "$settings_dir"'
check "and keeps the settings (vantor.ini)" test -f "$settings"

# --- a chosen folder, upgraded in place by a higher version ---
# /D= takes the rest of the command line as it is, and wine would quote an
# argument with a space: this folder has none (Program Files below has).
chosen_windows='C:\RacingTools\Vantor'
chosen=$(unix_path "$chosen_windows")
want_status=0
detail='echo "exit status $status"; tail -n 5 "$tmp/wine.out"'
check "the installer installs silently into the folder /D= names" \
    setup_status "$setup" /S /StartAtSignIn /NoDesktopShortcut "/D=$chosen_windows"
detail='installed_files "$chosen" | diff - "$tmp/zip-files" | head -n 10'
check "it puts the zip's files there" same_files_as_zip "$chosen"
check "the uninstall entry has that folder" value_is InstallLocation "$chosen_windows"
run_value_is() { seen=$(reg_value "$run_key" Vantor); [ "$seen" = "\"$1\\vantor.exe\"" ]; }
detail='echo "seen [$seen]"'
check "/StartAtSignIn adds the sign-in entry for vantor.exe" run_value_is "$chosen_windows"
check "/NoDesktopShortcut leaves the desktop alone" gone "$desktop_shortcut"

detail='echo "exit status $status"; tail -n 5 "$tmp/wine.out"'
check "the higher version installs silently over it" setup_status "$higher_setup" /S
detail='wine reg query "HKCU\\$uninstall_key" 2>&1 | grep -i vantor'
check "there is one uninstall entry" one_entry HKCU
detail='echo "seen [$seen]"'
check "the entry has the higher version" value_is DisplayVersion "$higher_version"
check "the entry keeps the folder" value_is InstallLocation "$chosen_windows"
detail='ls "$chosen"'
check "the higher version's new file is in place" test -f "$chosen/upgrade-note.txt"
check "the file it no longer has is gone" gone "$chosen/vantor-sim.exe"
detail='echo "seen [$seen]"'
check "the sign-in entry stays as chosen" run_value_is "$chosen_windows"
check "the desktop stays without a shortcut" gone "$desktop_shortcut"
check "a per-user install sets no firewall rule" gone "$netsh_log"

run "$chosen/uninstall.exe" /S /RemoveSettings
detail='ls -R "$chosen" | head -n 10'
check "the uninstaller removes the folder" wait_until 60 gone "$chosen"
detail='wine reg query "$key" 2>&1 | head -n 5'
check "and the uninstall entry" wait_until 10 no_key "$key"
detail='echo "seen [$(reg_value "$run_key" Vantor)]"'
check "and the sign-in entry" test -z "$(reg_value "$run_key" Vantor)"
detail='ls -a "$settings_dir"'
# Removed after the uninstall entry, the uninstaller's last step.
check "/RemoveSettings removes the settings too" wait_until 10 gone "$settings"

# --- for everyone: Program Files, HKLM, the firewall rule ---
all_dir_windows="$program_files\\Vantor"
all_dir=$(unix_path "$all_dir_windows")
key="HKLM\\$uninstall_key\\Vantor"
detail='echo "exit status $status"; tail -n 5 "$tmp/wine.out"'
check "the installer installs silently for everyone (/AllUsers)" setup_status "$higher_setup" /S /AllUsers
detail='ls "$all_dir"'
check "it puts the files into Program Files\\Vantor" test -f "$all_dir/upgrade-note.txt"
detail='echo "seen [$seen]"'
check "the uninstall entry for everyone has the folder" value_is InstallLocation "$all_dir_windows"
detail='wine reg query "HKCU\\$uninstall_key\\Vantor" 2>&1 | head -n 5'
check "there is no entry for this user" no_key "HKCU\\$uninstall_key\\Vantor"
detail='ls "$(dirname "$start_menu_all")"'
check "the Start-menu shortcut is everyone's" shortcut_to "$start_menu_all" "vantor.exe"
rule="name=\"Vantor telemetry server\" dir=in"
program="program=\"$all_dir_windows\\vantor.exe\""
netsh_want=$(printf '%s\n' \
    "advfirewall firewall delete rule $rule $program" \
    "advfirewall firewall add rule $rule action=allow $program enable=yes profile=private")
netsh_seen() { tr -d '\r' <"$netsh_log" 2>/dev/null; }
detail='printf "want:\n%s\nseen:\n%s\n" "$netsh_want" "$(netsh_seen)"'
check "it adds an inbound rule for vantor.exe on private networks only" \
    test "$(netsh_seen)" = "$netsh_want"

run "$all_dir/uninstall.exe" /S
detail='ls -R "$all_dir" | head -n 10'
check "the uninstaller for everyone removes the folder" wait_until 60 gone "$all_dir"
detail='wine reg query "$key" 2>&1 | head -n 5'
check "and the entry for everyone" wait_until 10 no_key "$key"
check "and everyone's Start-menu shortcut" gone "$start_menu_all"
netsh_want+=$'\n'"advfirewall firewall delete rule $rule $program"
detail='printf "want:\n%s\nseen:\n%s\n" "$netsh_want" "$(netsh_seen)"'
check "and removes exactly that firewall rule" test "$(netsh_seen)" = "$netsh_want"

echo "# $checks checks, $failures failed"
if ((failures)); then
    echo "# --- vantor.exe output"
    sed 's/^/#   /' "$tmp/vantor.out" 2>/dev/null
    exit 1
fi
exit 0
