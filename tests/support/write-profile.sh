#!/usr/bin/env bash
# Writes a Vantor settings profile (vantor.ini) whose server starts by
# itself: the one writer for the tests, benches and scripts that run the
# program with settings of their own.
#
#   write-profile.sh FILE [--port N] [--web-port N | --no-web] [--input-from RULE]
#                    [--documents DIR]
#
# Keys left out keep Vantor's defaults. The settings file reads a backslash
# as an escape: give Windows paths with forward slashes (Z:/tmp/documents).
set -euo pipefail

usage() {
    echo "usage: write-profile.sh FILE [--port N] [--web-port N | --no-web] [--input-from RULE]" \
        "[--documents DIR]" >&2
    exit 2
}
[ $# -ge 1 ] || usage
file=$1
shift
port='' web_port='' web_off='' input_from='' documents=''
while [ $# -gt 0 ]; do
    case $1 in
    --port) port=${2:?}; shift 2 ;;
    --web-port) web_port=${2:?}; shift 2 ;;
    --no-web) web_off=1; shift ;;
    --input-from) input_from=${2:?}; shift 2 ;;
    --documents) documents=${2?}; shift 2 ;;
    *) usage ;;
    esac
done
case $documents in *\\*) echo "write-profile.sh: use / in $documents" >&2; exit 2 ;; esac

mkdir -p "$(dirname "$file")"
{
    printf '[main]\nautostartserver=true\n'
    [ -z "$port" ] || printf 'port=%s\n' "$port"
    [ -z "$input_from" ] || printf 'inputfrom=%s\n' "$input_from"
    if [ -n "$web_off" ]; then
        printf '\n[web]\nenabled=false\n'
    elif [ -n "$web_port" ]; then
        printf '\n[web]\nenabled=true\nport=%s\n' "$web_port"
    fi
    [ -z "$documents" ] || printf '\n[paths]\niracingdocument=%s\n' "$documents"
} >"$file"
