#!/bin/bash
# Builds and runs the window scan benchmark (bench/recoda_gui) under Wine on a
# virtual display, with a Wine prefix of its own. Arguments go to the benchmark:
#   tools/recoda_win_bench.sh [--secure] [--form2] [--megabytes N] [--bad-every K] [--runs R]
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
ARGS=$(printf '%q ' "$@")
xvfb-run -a -s "-screen 0 1024x768x24" bash -c "
  wineserver -p
  wine cmd /c exit >/dev/null 2>&1
  cd '$BUILD_DIR/bin' && wine recoda_gui_bench.exe $ARGS
  rc=\$?
  wineserver -k
  exit \$rc"
