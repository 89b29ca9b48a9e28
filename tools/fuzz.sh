#!/bin/bash
# Runs every fuzz target for SECONDS each (default 30) from its seed corpus in
# fuzz/corpus/<target>; new inputs go to build/fuzz/corpus/<target>, findings to
# build/fuzz/findings/. Usage: tools/fuzz.sh [SECONDS]   (build: cmake --preset fuzz && cmake --build --preset fuzz)
set -u
cd "$(dirname "$0")/.."
seconds=${1:-30}
failed=0
ran=0
for bin in build/fuzz/bin/fuzz_*; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  target=${name#fuzz_}
  mkdir -p "build/fuzz/corpus/$target" build/fuzz/findings
  log=build/fuzz/$name.log
  flags=()
  [ -f "fuzz/flags/$target" ] && read -r -a flags < "fuzz/flags/$target"
  "$bin" "${flags[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -handle_xfsz=0 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/findings/$target-" "build/fuzz/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1
  rc=$?
  runs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
  ran=$((ran + 1))
  if [ $rc -eq 0 ]; then
    echo "fuzz $target: ${runs:-?} executions in ${seconds}s, no finding"
  else
    failed=$((failed + 1))
    echo "fuzz $target: FINDING (exit $rc), see $log and build/fuzz/findings/"
    grep -E 'ERROR|SUMMARY' "$log" | head -5
  fi
done
echo "$((ran - failed)) passed, $failed failed"
[ $failed -eq 0 ]
