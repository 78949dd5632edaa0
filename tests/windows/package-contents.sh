#!/usr/bin/env bash
# Checks vantor-windows-x64.zip without running it: the programs, the DLLs a
# Windows machine lacks, and the program's icon and version inside vantor.exe.
#   package-contents.sh ZIP ICO VERSION
set -u -o pipefail
zip_file=$1
ico=$2
version=$3
folder=vantor-windows-x64
failures=0
fail() {
    echo "not ok - $*"
    failures=$((failures + 1))
}

listing=$(unzip -Z1 "$zip_file") || { echo "cannot read $zip_file"; exit 1; }
for file in vantor.exe vantor-sim.exe vantor-client.exe \
    Qt5Core.dll Qt5Gui.dll Qt5Widgets.dll Qt5Network.dll Qt5WebSockets.dll platforms/qwindows.dll \
    libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    if printf '%s\n' "$listing" | grep -qxF "$folder/$file"; then
        echo "ok - $folder/$file"
    else
        fail "$folder/$file is missing"
    fi
done
if printf '%s\n' "$listing" | grep -v "^$folder/" | grep -q .; then
    fail "files outside $folder/: $(printf '%s\n' "$listing" | grep -v "^$folder/" | tr '\n' ' ')"
fi

# The icon: one group with as many images as the .ico holds.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
unzip -q "$zip_file" "$folder/vantor.exe" -d "$tmp"
resources=$(x86_64-w64-mingw32-windres -i "$tmp/$folder/vantor.exe" -O rc 2>&1)
groups=$(printf '%s\n' "$resources" | grep -c 'RT_GROUP_ICON')
images=$(printf '%s\n' "$resources" | grep -c 'RT_ICON')
# An .ico starts with reserved 0, type 1 and its image count (16-bit little endian).
ico_images=$(od -An -tu2 -j4 -N2 "$ico" | tr -d ' ')
if [ "$groups" -eq 1 ] && [ "$images" -eq "$ico_images" ]; then
    echo "ok - vantor.exe carries the icon ($images images)"
else
    fail "vantor.exe has $groups icon groups and $images images; the .ico has $ico_images"
fi

# The version Explorer's properties and the firewall's prompt show.
numbers=$(printf '%s' "$version" | awk -F. '{ printf "%d, %d, %d, %d", $1, $2, $3, $4 }')
for line in "FILEVERSION $numbers" "PRODUCTVERSION $numbers" \
    'VALUE "ProductName", "Vantor"' 'VALUE "FileDescription", "Vantor telemetry bridge"' \
    "VALUE \"FileVersion\", \"$version\"" "VALUE \"ProductVersion\", \"$version\""; do
    if printf '%s\n' "$resources" | sed 's/^ *//' | grep -qxF -- "$line"; then
        echo "ok - vantor.exe's version resource has $line"
    else
        fail "vantor.exe's version resource lacks $line"
    fi
done
exit $((failures > 0))
