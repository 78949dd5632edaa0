#!/usr/bin/env bash
# Makes vantor-setup-VERSION-x64.exe from a folder of the files to install
# (the folder the zip holds).
#   make-installer.sh FOLDER VERSION SETUP_EXE [MAKENSIS_OPTION...]
# VERSION is the program's version without its "v" (1.01); further options
# go to makensis as they are (the tests use -D to build variants).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -lt 3 ]; then
    echo "usage: make-installer.sh FOLDER VERSION SETUP_EXE [MAKENSIS_OPTION...]" >&2
    exit 2
fi
folder=$(cd "$1" && pwd)
version=$2
setup=$(realpath -m -- "$3")
shift 3
[ -f "$folder/vantor.exe" ] || { echo "make-installer: no vantor.exe in $folder" >&2; exit 1; }

# Windows wants four numbers: 1.01 is 1.1.0.0.
IFS=. read -r -a parts <<<"$version"
numbers=()
for i in 0 1 2 3; do
    part=${parts[i]:-0}
    [[ "$part" =~ ^[0-9]+$ ]] || { echo "make-installer: bad version $version" >&2; exit 1; }
    numbers+=($((10#$part)))
done
numbers_text=$(IFS=.; echo "${numbers[*]}")

mkdir -p "$(dirname "$setup")"
makensis -V2 -NOCD \
    "-DVANTOR_VERSION=$version" "-DVANTOR_VERSION_NUMBERS=$numbers_text" \
    "-DVANTOR_FILES=$folder" "-DVANTOR_ICON=$here/../app/resources/vantor.ico" \
    "-DVANTOR_SETUP=$setup" "$@" "$here/vantor.nsi"
echo "make-installer: wrote $setup"
