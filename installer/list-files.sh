#!/bin/sh
# Writes the installer's file lists for a folder, as two NSIS macros:
# VANTOR_INSTALL_FILES puts every file into the same place under $INSTDIR,
# VANTOR_REMOVE_FILES deletes exactly those files and then their folders
# (only if empty), deepest first.
#   list-files.sh FOLDER
set -eu
cd "$1"
# NSIS would read $ and " inside a name as its own syntax.
if find . | grep -q '[$"]'; then
    echo "list-files: a name under $1 holds \$ or \"" >&2
    exit 1
fi
win() { printf '%s' "$1" | sed 's|^\./||; s|/|\\|g'; }

echo '!macro VANTOR_INSTALL_FILES'
find . -type d | LC_ALL=C sort | while read -r dir; do
    files=$(find "$dir" -maxdepth 1 -type f | LC_ALL=C sort)
    [ -n "$files" ] || continue
    if [ "$dir" = . ]; then
        echo '    SetOutPath "$INSTDIR"'
    else
        printf '    SetOutPath "$INSTDIR\\%s"\n' "$(win "$dir")"
    fi
    printf '%s\n' "$files" | while read -r file; do
        printf '    File "%s"\n' "$PWD/${file#./}"
    done
done
echo '!macroend'

echo '!macro VANTOR_REMOVE_FILES'
find . -type f | LC_ALL=C sort | while read -r file; do
    printf '    Delete "$INSTDIR\\%s"\n' "$(win "$file")"
done
find . -mindepth 1 -type d | LC_ALL=C sort -r | while read -r dir; do
    printf '    RMDir "$INSTDIR\\%s"\n' "$(win "$dir")"
done
echo '!macroend'
