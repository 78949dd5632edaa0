#!/usr/bin/env bash
# Installs what is missing, builds Vantor and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh default
ctest --preset default
