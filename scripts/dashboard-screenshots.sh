#!/usr/bin/env bash
# Retakes the dashboard's screenshots in docs/ (or the folder given): every
# view at phone portrait, phone landscape and tablet size, and the
# full-screen flag, as the page test sees them in headless Chromium with
# vantor and vantor-sim running in a private X server, and the race stand-in's
# records (a field of two classes, cars lapped and lapping, a car in the pits).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs}")
scripts/setup.sh
scripts/build.sh default
bin=build/default
mkdir -p "$out"
tests/support/with-xvfb.sh /usr/bin/python3 tests/web/browser_dashboard.py --browser chromium \
    --race-from standin \
    --vantor "$bin/app/vantor" --sim "$bin/tools/vantor-sim/vantor-sim" --screenshots "$out"
echo "dashboard-screenshots.sh: wrote $(ls "$out"/dashboard-*.png | wc -l) screenshots to $out"
