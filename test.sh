#!/bin/bash
# Builds everything and runs every test: native unit and command-line tests, the
# same tests in an ASan+UBSan build, each fuzz target for 30 s, then the Windows
# build's tests and window tests under Wine on Xvfb.
# Installs what is missing on a fresh Debian machine. Usage: ./test.sh
set -u
cd "$(dirname "$0")"
ROOT=$PWD
source tools/env.sh
kit_install_packages || { echo "test.sh: package installation failed"; exit 1; }

JOBS=$(nproc)
declare -a SUMMARY=()
FAILED=0
note() { SUMMARY+=("$1"); }

run_ctest() {  # name, build dir, extra args...
  local name=$1 dir=$2; shift 2
  local log=$dir/ctest.log
  ( cd "$dir" && ctest --output-on-failure -j"$JOBS" "$@" ) 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of' "$log" | tail -1)
  note "$name: ${line:-no ctest summary} (exit $rc)"
  [ "$rc" -eq 0 ] || FAILED=1
}

build() {  # preset
  echo "=== build $1 ==="
  if ! { cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j"$JOBS"; }; then
    note "$1: BUILD FAILED"
    FAILED=1
    return 1
  fi
}

if build native; then run_ctest native build/native; fi
if build asan; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest asan build/asan
fi
if build fuzz; then
  echo "=== fuzz (30 s per target) ==="
  tools/fuzz.sh 30 | tee build/fuzz/fuzz.log
  rc=${PIPESTATUS[0]}
  note "fuzz: $(tail -1 build/fuzz/fuzz.log | sed 's/ passed, / targets without finding, /; s/ failed/ with a finding/') (exit $rc)"
  [ "$rc" -eq 0 ] || FAILED=1
fi
if build windows; then
  kit_wine_prefix "$ROOT/build/windows/wineprefix" || { note "windows: Wine prefix set-up failed"; FAILED=1; }
  if [ "$FAILED" -eq 0 ] || [ -d "$ROOT/build/windows/wineprefix/drive_c" ]; then
    export WINEPREFIX=$ROOT/build/windows/wineprefix
    # Window tests need a display; ctest runs serially here because the
    # tests share one Wine server and one display.
    xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
      wineserver -p
      wine cmd /c exit >/dev/null 2>&1
      cd build/windows && ctest --output-on-failure -j1 > ctest.log 2>&1
      rc=$?
      wineserver -k
      exit $rc' 
    rc=$?
    cat build/windows/ctest.log
    line=$(grep -E 'tests passed, [0-9]+ tests failed out of' build/windows/ctest.log | tail -1)
    note "windows (wine): ${line:-no ctest summary} (exit $rc)"
    [ "$rc" -eq 0 ] || FAILED=1

    echo "=== release package ==="
    xvfb-run -a -s "-screen 0 1024x768x24" tests/dist/test_dist.sh 2>&1 | tee build/dist-test.log
    rc=${PIPESTATUS[0]}
    note "package: $(tail -1 build/dist-test.log) (exit $rc)"
    [ "$rc" -eq 0 ] || FAILED=1
  fi
fi

echo
echo "=== summary ==="
printf '%s\n' "${SUMMARY[@]}"
passed=0; failed=0
for s in "${SUMMARY[@]}"; do
  if [[ $s =~ ^package:\ ([0-9]+)\ passed,\ ([0-9]+)\ failed ]]; then
    passed=$((passed + BASH_REMATCH[1])); failed=$((failed + BASH_REMATCH[2]))
  fi
  if [[ $s =~ ^fuzz:\ ([0-9]+)\ targets\ without\ finding,\ ([0-9]+)\ with ]]; then
    passed=$((passed + BASH_REMATCH[1])); failed=$((failed + BASH_REMATCH[2]))
  fi
  if [[ $s =~ ([0-9]+)%\ tests\ passed,\ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
    f=${BASH_REMATCH[2]}; t=${BASH_REMATCH[3]}
    passed=$((passed + t - f)); failed=$((failed + f))
  fi
done
[ "$FAILED" -eq 0 ] || [ "$failed" -gt 0 ] || failed=1
echo "$passed passed, $failed failed"
exit $FAILED
