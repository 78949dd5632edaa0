# shellcheck shell=bash
# Shared by the shell tests: one "ok N - ..." or "not ok N - ..." line per
# check, bounded waits and a free loopback port. Source it; it sets
# $checks and $failures.
#   check NAME COMMAND...   one check; on failure the shell code in $detail
#                           (run then, so it sees the outcome) says what was seen
#   wait_until SECONDS COMMAND...
#   free_port               prints a TCP port nothing on this machine uses now
#   die MESSAGE...          says what stops the test, as the test's own, and exits 1
#   make_work_folder NAME   sets $tmp to a folder of the run's own; at exit the
#                           pids in $background are ended (after the function
#                           before_end, where the script defines one), Wine's
#                           server too, and the folder goes

die() {
    echo "${0##*/}: $*" >&2
    exit 1
}

checks=0
failures=0
ok() {
    checks=$((checks + 1))
    echo "ok $checks - $1"
}
not_ok() {
    checks=$((checks + 1))
    failures=$((failures + 1))
    echo "not ok $checks - $1"
    shift
    local line
    for line in "$@"; do
        printf '#   %s\n' "$line"
    done
}
detail=
check() {
    local name=$1
    shift
    if "$@"; then
        ok "$name"
    else
        not_ok "$name" "$(eval "$detail" 2>&1)"
    fi
}

wait_until() {
    local limit=$1 start=$SECONDS
    shift
    until "$@"; do
        ((SECONDS - start >= limit)) && return 1
        sleep 0.2
    done
}

port_in_use() {
    local hex
    hex=$(printf ':%04X' "$1")
    awk -v p="$hex" 'FNR > 1 && substr($2, length($2) - 4) == p { found = 1 } END { exit !found }' \
        /proc/net/tcp /proc/net/tcp6 2>/dev/null
}
# Below the system's ephemeral range (32768 and up), where no listen on port
# 0 and no outgoing connection of another test can take it first.
free_port() {
    local candidate
    for _ in $(seq 50); do
        candidate=$((20000 + RANDOM % 12000))
        port_in_use "$candidate" || { echo "$candidate"; return 0; }
    done
    return 1
}

make_work_folder() {
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX") || die "cannot make a folder in ${TMPDIR:-/tmp}"
    background=()
    trap end_work_folder EXIT
}
end_work_folder() {
    local pid
    if declare -F before_end >/dev/null; then before_end; fi
    for pid in "${background[@]}"; do
        kill "$pid" 2>/dev/null
    done
    wineserver -k 2>/dev/null
    wait 2>/dev/null
    rm -rf "$tmp"
}
