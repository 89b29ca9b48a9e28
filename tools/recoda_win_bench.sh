#!/bin/bash
# Builds and runs the regenerator window benchmark (bench/recoda_gui) under Wine
# on a virtual display, with a Wine prefix of its own. Without arguments it runs
# the standard set: scans listing 10,000 rows (a 40,000-sector image, every 4th
# sector stale) and 100,000 rows (every sector stale), Regenerate of 10,000 and
# 20,000 rows against recoda-cli fix, and Stop while every sector is stale; then
# every popup command of the list on 100,000, 300,000 and 900,000 rows, and
# Regenerate of 100,000, 300,000 and 900,000 adjacent rows (whole images whose
# every sector is stale) against recoda-cli fix; the selections on 100,000,
# 300,000 and 900,000 rows most of which are selected (a click after Invert
# selection, Shift+End, Home, Shift+click from the first row to the last,
# Ctrl+click, Space); Regenerate of 300,000 scattered rows (every other sector of
# a 600,000-sector image) against recoda-cli fix; and how soon a real click on
# the close box ends such a Regenerate. Figures are medians of the runs.
# With arguments it runs the benchmark once with them:
#   tools/recoda_win_bench.sh [--regenerate [--screenshots] | --stop | --close | --commands N | --selections N]
#                             [--secure] [--form2] [--megabytes N | --sectors N]
#                             [--bad-every K] [--runs R] [--cli PATH]
# The images (up to 2.1 GB, and a copy) stay in the prefix's temporary folder.
# BUILD_DIR (default build/windows) names the Windows build folder to use.
set -eu
cd "$(dirname "$0")/.."
ROOT=$PWD
source tools/env.sh
BUILD_DIR=${BUILD_DIR:-$ROOT/build/windows}
cmake --preset windows -B "$BUILD_DIR" >/dev/null
cmake --build "$BUILD_DIR" -j2 --target recoda_gui_bench recoda-cli
PREFIX=$BUILD_DIR/bench-wineprefix
[ -d "$PREFIX/drive_c" ] || kit_wine_prefix "$PREFIX"
export WINEPREFIX=$PREFIX
if [ $# -gt 0 ]; then
  RUNS=("$(printf '%q ' "$@")")
else
  RUNS=("--sectors 40000 --bad-every 4"
        "--sectors 100000 --bad-every 1 --runs 2"
        "--regenerate --sectors 40000 --bad-every 4 --runs 2"
        "--regenerate --sectors 80000 --bad-every 4 --runs 2"
        "--stop --sectors 100000 --bad-every 1"
        "--commands 100000"
        "--commands 300000"
        "--commands 900000"
        "--regenerate --sectors 100000 --bad-every 1"
        "--regenerate --sectors 300000 --bad-every 1 --screenshots"
        "--regenerate --sectors 900000 --bad-every 1"
        "--selections 100000"
        "--selections 300000"
        "--selections 900000"
        "--regenerate --sectors 600000 --bad-every 2 --runs 2"
        "--close --sectors 600000 --bad-every 2")
fi
SCRIPT="wineserver -p; wine cmd /c exit >/dev/null 2>&1; cd '$BUILD_DIR/bin'; rc=0"
for args in "${RUNS[@]}"; do
  SCRIPT+="; echo; echo '== recoda_gui_bench $args'; wine recoda_gui_bench.exe $args || rc=1"
done
SCRIPT+="; wineserver -k; exit \$rc"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c "$SCRIPT"
