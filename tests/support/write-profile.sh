#!/usr/bin/env bash
# Writes a Vantor settings profile (vantor.ini) whose server starts by
# itself: the one writer for the tests, benches and scripts that run the
# program with settings of their own.
#
#   write-profile.sh FILE [--port N] [--web-port N | --no-web] [--input-from RULE]
#                    [--documents DIR] [--set GROUP/KEY=VALUE]...
#
# Keys left out keep Vantor's defaults. The settings file reads a backslash
# as an escape: give Windows paths with forward slashes (Z:/tmp/documents).
set -euo pipefail

usage() {
    echo "usage: write-profile.sh FILE [--port N] [--web-port N | --no-web] [--input-from RULE]" \
        "[--documents DIR] [--set GROUP/KEY=VALUE]..." >&2
    exit 2
}
[ $# -ge 1 ] || usage
file=$1
shift
port='' web_port='' web_off='' input_from='' documents=''
declare -A groups=()
set_key() { # GROUP/KEY=VALUE: one more line in that group
    local group=${1%%/*} line=${1#*/}
    case $1 in */*=*) ;; *) usage ;; esac
    groups[$group]+="$line"$'\n'
}
while [ $# -gt 0 ]; do
    case $1 in
    --port) port=${2:?}; shift 2 ;;
    --web-port) web_port=${2:?}; shift 2 ;;
    --no-web) web_off=1; shift ;;
    --input-from) input_from=${2:?}; shift 2 ;;
    --documents) documents=${2?}; shift 2 ;;
    --set) set_key "${2:?}"; shift 2 ;;
    *) usage ;;
    esac
done
case $documents in *\\*) echo "write-profile.sh: use / in $documents" >&2; exit 2 ;; esac

[ -z "$port" ] || set_key "main/port=$port"
[ -z "$input_from" ] || set_key "main/inputfrom=$input_from"
if [ -n "$web_off" ]; then
    set_key web/enabled=false
elif [ -n "$web_port" ]; then
    set_key web/enabled=true
    set_key "web/port=$web_port"
fi
[ -z "$documents" ] || set_key "paths/iracingdocument=$documents"

mkdir -p "$(dirname "$file")"
{
    printf '[main]\nautostartserver=true\n%s' "${groups[main]-}"
    for group in "${!groups[@]}"; do
        [ "$group" = main ] || printf '\n[%s]\n%s' "$group" "${groups[$group]}"
    done
} >"$file"
