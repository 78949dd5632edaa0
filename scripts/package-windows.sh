#!/usr/bin/env bash
# Makes the folder a Windows user unpacks and runs: vantor.exe, vantor-sim.exe
# and vantor-client.exe with every DLL they load that Windows does not bring
# (Qt, its windows platform and style plugins, the MinGW runtime), zipped as
# vantor-windows-x64.zip, and the same files as the installer
# vantor-setup-VERSION-x64.exe (VERSION is the build's project version).
#
#   scripts/package-windows.sh                            build the windows-cross preset, then package
#   scripts/package-windows.sh BUILD_DIR [ZIP [SETUP]]    package an existing cross build
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ $# -eq 0 ]; then
    cd "$root"
    cmake --preset windows-cross >/dev/null
    cmake --build --preset windows-cross -j"$(nproc)"
    build="$root/build/windows"
else
    build=$(cd "$1" && pwd)
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package-windows: no project version in $build/CMakeCache.txt" >&2; exit 1; }
zip_file=${2:-$build/vantor-windows-x64.zip}
setup_file=${3:-$build/vantor-setup-$version-x64.exe}
name=vantor-windows-x64

mingw=x86_64-w64-mingw32
qt="$build/qt5-mingw64"
programs=("$build/app/vantor.exe" "$build/tools/vantor-sim/vantor-sim.exe"
          "$build/tools/vantor-client/vantor-client.exe")
plugins=(platforms/qwindows.dll styles/qwindowsvistastyle.dll)

# Where the DLLs that are not part of Windows come from.
dll_dirs=("$qt/bin"
          "$(dirname "$("$mingw-g++-posix" -print-file-name=libstdc++-6.dll)")"
          "$(dirname "$("$mingw-g++-posix" -print-file-name=libwinpthread-1.dll)")")

for file in "${programs[@]}" "${plugins[@]/#/$qt/plugins/}"; do
    [ -f "$file" ] || { echo "package-windows: missing $file" >&2; exit 1; }
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
folder="$stage/$name"
mkdir -p "$folder"

# The DLL's file in one of dll_dirs (names are case-insensitive on Windows),
# or nothing for a DLL of Windows itself.
find_dll() {
    local dir
    for dir in "${dll_dirs[@]}"; do
        find "$dir" -maxdepth 1 -iname "$1" -print -quit
    done | head -n1
}

# Copies the DLLs a module imports into the folder, and theirs in turn.
declare -A copied=()
add_imports() {
    local dll found key
    while read -r dll; do
        key=${dll,,}
        [ -n "${copied[$key]:-}" ] && continue
        copied[$key]=1
        found=$(find_dll "$dll")
        [ -n "$found" ] || continue
        cp "$found" "$folder/"
        add_imports "$found"
    done < <("$mingw-objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p' | tr -d '\r')
}

for program in "${programs[@]}"; do
    cp "$program" "$folder/"
    add_imports "$program"
done
for plugin in "${plugins[@]}"; do
    mkdir -p "$folder/$(dirname "$plugin")"
    cp "$qt/plugins/$plugin" "$folder/$plugin"
    add_imports "$qt/plugins/$plugin"
done
"$mingw-strip" --strip-unneeded "$folder"/*.exe "$folder"/*.dll "$folder"/*/*.dll

rm -f "$zip_file"
(cd "$stage" && zip -q -r "$zip_file" "$name")
echo "package-windows: wrote $zip_file"
"$root/installer/make-installer.sh" "$folder" "$version" "$setup_file"
