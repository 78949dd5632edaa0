#!/usr/bin/env bash
# Configures and builds one preset (default: "default").
#
#   scripts/build.sh [PRESET] [--tests]
#
# --tests builds only what the preset's tests run (the test programs and the
# programs and files their commands name), not every target.
#
# Compiles go through ccache when it is installed. Its folder lies outside
# the source tree (ccache's own default, or VANTOR_CCACHE_DIR), and paths are
# hashed relative to the tree, so a clone in another folder still hits.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
tests_only=false
[ "${2:-}" = "--tests" ] && tests_only=true

# As many compiles as this process has cores, but no more than memory holds
# (a sanitizer build of a Qt test takes up to about 1.5 GB).
jobs=$(nproc)
mem_kb=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null || echo 0)
if ((mem_kb > 0)); then
    mem_jobs=$((mem_kb / 1500000))
    ((mem_jobs < 1)) && mem_jobs=1
    ((jobs > mem_jobs)) && jobs=$mem_jobs
fi

configure=()
if command -v ccache >/dev/null; then
    [ -n "${VANTOR_CCACHE_DIR:-}" ] && export CCACHE_DIR="$VANTOR_CCACHE_DIR"
    export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
    # The four configurations take about 0.5 GB compressed; the cap leaves
    # room for the developers' builds that share the folder.
    export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
    configure+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

build_dir=$(cmake --preset "$preset" "${configure[@]}" | sed -n 's/^-- Build files have been written to: //p')

if ! $tests_only; then
    cmake --build --preset "$preset" -j"$jobs"
    exit
fi

# The preset's tests by name (ctest applies the preset's filter), then every
# word of their commands, as CMake wrote them into the build folder's test
# files, that names something the build makes.
mapfile -t targets < <(
    ctest --preset "$preset" --show-only=json-v1 | python3 -c '
import json, os, re, sys
build_dir, known = sys.argv[1], set(open(sys.argv[2]).read().split())
selected = {test["name"] for test in json.load(sys.stdin)["tests"]}
wanted = set()
for folder, _, files in os.walk(build_dir):
    if "CTestTestfile.cmake" not in files:
        continue
    for line in open(os.path.join(folder, "CTestTestfile.cmake")):
        m = re.match(r"add_test\(\[=\[(.*?)\]=\] (.*)\)$", line)
        if not m or m.group(1) not in selected:
            continue
        for word in re.findall(r"\"((?:[^\"\\]|\\.)*)\"", m.group(2)):
            for part in word.split("="):
                if os.path.isabs(part) and os.path.relpath(part, build_dir) in known:
                    wanted.add(os.path.relpath(part, build_dir))
print("\n".join(sorted(wanted)))' "$build_dir" <(ninja -C "$build_dir" -t targets all | sed 's/: .*//'))
if ((${#targets[@]} == 0)); then
    echo "error: the $preset tests name nothing to build" >&2
    exit 1
fi
cmake --build "$build_dir" -j"$jobs" --target "${targets[@]}"
