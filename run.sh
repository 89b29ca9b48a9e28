#!/bin/bash
# Starts the kit. Installs missing packages and builds what the command needs.
# Runs from the caller's folder, so relative paths mean what the user typed.
set -u
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# Build folders; a test may point them at a build it already has.
NATIVE=${KIT_NATIVE_BUILD:-$ROOT/build/native}
WINDOWS=${KIT_WINDOWS_BUILD:-$ROOT/build/windows}

usage() {
  cat <<'TEXT'
Usage:
  ./run.sh                      the kit's typical use on a small demo image
  ./run.sh mendora3 [PATCH]     the patcher window (under Wine on Linux)
  ./run.sh recoda               the regenerator window (under Wine on Linux)
  ./run.sh mendora-cli ARGS...  the patcher from the terminal (native build)
  ./run.sh recoda-cli ARGS...   the regenerator from the terminal (native build)
  ./run.sh dist                 the Windows release zip, in build/dist/
  ./run.sh --help               this text

Missing packages are installed and the programs built on first use; later
starts rebuild only what changed.
TEXT
}

say() { echo "run.sh: $*" >&2; }

case "${1:-}" in
  -h|--help|help) usage; exit 0 ;;
  ""|mendora-cli|recoda-cli|mendora3|recoda|dist) ;;
  *) say "unknown command: $1"; usage >&2; exit 2 ;;
esac

source "$ROOT/tools/env.sh"
packages_checked=""
need_packages() {
  [ -n "$packages_checked" ] && return
  kit_install_packages || { say "package installation failed"; exit 1; }
  packages_checked=1
}

# step MESSAGE COMMAND...: runs the command with its output kept in a log, and
# says what it is doing only when it takes more than a moment, so an up-to-date
# start stays quiet and a long build does not look like a hang.
step() {
  local message=$1 log
  shift
  log=$(mktemp "${TMPDIR:-/tmp}/run-sh.XXXXXX")
  "$@" >"$log" 2>&1 &
  local pid=$! i
  for i in 1 2 3 4 5 6 7 8; do
    sleep 0.1
    kill -0 "$pid" 2>/dev/null || break
  done
  kill -0 "$pid" 2>/dev/null && say "$message"
  if ! wait "$pid"; then
    tail -n 30 "$log" >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}

# True when the stamp of an earlier build of these targets is newer than every
# file of the source tree, so even a no-op make (a second or two) can be skipped.
up_to_date() {  # stamp
  [ -f "$1" ] && [ -z "$(find "$ROOT" \( -path "$ROOT/build" -o -path "$ROOT/.git" -o -path "$ROOT/demo" \
    -o -path "$ROOT/tests" -o -path "$ROOT/bench" -o -path "$ROOT/fuzz" \) -prune -o -newer "$1" -print -quit)" ]
}

# build PRESET DIR TARGET...: configures DIR once, then builds only the targets asked for.
build() {
  local preset=$1 dir=$2 first=""
  shift 2
  local stamp="$dir/run-sh-$(IFS=-; echo "$*").stamp"
  up_to_date "$stamp" && return
  need_packages
  [ -f "$dir/CMakeCache.txt" ] || first=" (first time: a few minutes)"
  if [ -n "$first" ]; then
    step "configuring the $preset build in $dir" cmake --preset "$preset" -S "$ROOT" -B "$dir" ||
      { say "configuring the $preset build failed; run: cmake --preset $preset"; exit 1; }
  fi
  # Stamped as of the start, so a file changed during the build counts as newer.
  local started="$stamp.new"
  touch "$started"
  step "building $*$first" cmake --build "$dir" -j"$(nproc)" --target "$@" ||
    { rm -f "$started"; say "the $preset build failed; run: cmake --build $dir --target $*"; exit 1; }
  mv -f "$started" "$stamp"
}

wine_ready() {
  need_packages
  export WINEPREFIX=$WINDOWS/run-prefix
  if [ ! -d "$WINEPREFIX/drive_c/windows" ]; then
    step "making a Wine prefix for the windows (about 15 s)" kit_wine_prefix "$WINEPREFIX" ||
      { say "the Wine prefix could not be made"; exit 1; }
  fi
  if [ -z "${DISPLAY:-}" ]; then
    say "no X display (DISPLAY is empty); starting the window on a virtual one"
    WINE_DISPLAY=(xvfb-run -a -s "-screen 0 1024x768x24")
  else
    WINE_DISPLAY=()
  fi
}

what=${1:-}
case "$what" in
  mendora-cli|recoda-cli)
    shift
    build native "$NATIVE" "$what"
    exec "$NATIVE/bin/$what" "$@"
    ;;
  mendora3|recoda)
    shift
    build windows "$WINDOWS" "$what"
    wine_ready
    args=()
    # A path is handed over as a Windows path, since Wine's current folder is
    # not always the caller's.
    for a in "$@"; do
      if [ -e "$a" ]; then args+=("$(winepath -w "$(realpath "$a")" 2>/dev/null)"); else args+=("$a"); fi
    done
    say "starting $what"
    "${WINE_DISPLAY[@]}" wine "$WINDOWS/bin/$what.exe" "${args[@]}"
    ;;
  dist)
    need_packages
    exec "$ROOT/tools/dist.sh"
    ;;
  "")
    need_packages
    build windows "$WINDOWS" mendora3 recoda
    say "making the demo and starting the windows"
    KIT_WINDOWS_BUILD=$WINDOWS exec "$ROOT/tools/demo.sh"
    ;;
esac
