#!/bin/bash
# Builds the release zip, unpacks it into a fresh folder and a fresh Wine prefix,
# and starts each program from there: the command-line tools answer --version,
# the window programs open their main window. Needs an X display (test.sh runs
# it under xvfb-run). Ends with "N passed, N failed".
set -u
cd "$(dirname "$0")/../.."
source tools/env.sh
zip=$(tools/dist.sh | tail -1) || { echo "0 passed, 1 failed"; exit 1; }
work=$(mktemp -d /tmp/kit-dist-XXXXXX)
trap 'WINEPREFIX=$work/prefix wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
/usr/bin/python3 -c "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])" "$zip" "$work/unpacked"
folder=$(ls -d "$work"/unpacked/*/)
kit_wine_prefix "$work/prefix" || { echo "0 passed, 1 failed"; exit 1; }
export WINEPREFIX=$work/prefix
wineserver -p
wine cmd /c exit >/dev/null 2>&1

passed=0 failed=0
check() {  # description, command...
  local what=$1; shift
  if "$@"; then passed=$((passed + 1)); echo "ok: $what"; else failed=$((failed + 1)); echo "FAILED: $what"; fi
}

contents_ok() {
  for f in mendora3.exe recoda.exe mendora-cli.exe recoda-cli.exe Recoda.chm README.txt LICENSE.txt; do
    [ -s "$folder/$f" ] || { echo "missing $f"; return 1; }
  done
}
version_ok() {  # exe, expected start of output
  local out
  out=$(cd "$folder" && timeout 60 wine "./$1" --version 2>/dev/null | tr -d '\r')
  [[ $out == "$2"* ]] || { echo "$1 --version said: $out"; return 1; }
}
window_opens() {  # exe
  (cd "$folder" && exec wine "./$1") >/dev/null 2>&1 &
  local pid=$! found=1
  for _ in $(seq 1 60); do
    if xdotool search --onlyvisible --class "$1" >/dev/null 2>&1; then found=0; break; fi
    sleep 0.5
  done
  wineserver -k
  wait $pid 2>/dev/null
  wineserver -p
  return $found
}

check "zip holds the programs, help, read-me and licence" contents_ok
check "mendora-cli.exe runs from the package" version_ok mendora-cli.exe "mendora-cli "
check "recoda-cli.exe runs from the package" version_ok recoda-cli.exe "recoda-cli "
check "mendora3.exe opens its window" window_opens mendora3.exe
check "recoda.exe opens its window" window_opens recoda.exe
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
