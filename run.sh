#!/bin/bash
# Starts the kit. Installs missing packages and builds as needed.
#   ./run.sh                      the kit's typical use on a small demo image
#   ./run.sh mendora3 [PATCH]     the patcher window (under Wine on Linux)
#   ./run.sh recoda               the regenerator window (under Wine on Linux)
#   ./run.sh mendora-cli ARGS...  the patcher from the terminal (native build)
#   ./run.sh recoda-cli ARGS...   the regenerator from the terminal (native build)
#   ./run.sh dist                 the Windows release zip, in build/dist/
set -u
cd "$(dirname "$0")"
ROOT=$PWD
source tools/env.sh
kit_install_packages || { echo "run.sh: package installation failed" >&2; exit 1; }

build() {  # preset
  { cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j"$(nproc)" >/dev/null; } ||
    { echo "run.sh: the $1 build failed; run: cmake --build --preset $1" >&2; exit 1; }
}

wine_ready() {
  export WINEPREFIX=$ROOT/build/windows/run-prefix
  [ -d "$WINEPREFIX/drive_c/windows" ] || kit_wine_prefix "$WINEPREFIX"
  if [ -z "${DISPLAY:-}" ]; then
    echo "run.sh: no X display (DISPLAY is empty); starting the window on a virtual one" >&2
    WINE_DISPLAY=(xvfb-run -a -s "-screen 0 1024x768x24")
  else
    WINE_DISPLAY=()
  fi
}

start_window() {  # program, args...
  local exe=$ROOT/build/windows/bin/$1.exe
  shift
  [ -f "$exe" ] || { echo "run.sh: $exe was not built" >&2; exit 1; }
  "${WINE_DISPLAY[@]}" wine "$exe" "$@"
}

what=${1:-}
case "$what" in
  mendora-cli|recoda-cli)
    shift
    build native
    exec "$ROOT/build/native/bin/$what" "$@"
    ;;
  mendora3|recoda)
    shift
    build windows
    wine_ready
    start_window "$what" "$@"
    ;;
  dist)
    exec tools/dist.sh
    ;;
  "")
    build native
    build windows
    if [ -f build/windows/bin/mendora3.exe ] && [ -f build/windows/bin/recoda.exe ] && [ -x tools/demo.sh ]; then
      exec tools/demo.sh
    fi
    echo "The window programs are not built yet; the command-line tools are:"
    echo
    build/native/bin/mendora-cli --help
    [ -x build/native/bin/recoda-cli ] && { echo; build/native/bin/recoda-cli --help; }
    ;;
  *)
    sed -n '2,9p' "$0"
    exit 2
    ;;
esac
