#!/bin/bash
# Builds the release zip, unpacks it into a fresh folder and a fresh Wine prefix,
# checks its texts (read-me, licence, notices) and each program's resources,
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
  for f in mendora3.exe recoda.exe mendora-cli.exe recoda-cli.exe Recoda.chm README.txt LICENSE.txt \
           THIRD-PARTY-NOTICES.txt; do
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

# The read-me holds Polish letters: it starts with the UTF-8 byte-order mark so
# every Notepad reads it as UTF-8, and its title is underlined to its length.
readme_ok() {
  /usr/bin/python3 - "$folder/README.txt" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
if not data.startswith(b"\xef\xbb\xbf"):
    sys.exit("README.txt has no byte-order mark")
lines = data[3:].decode("utf-8").split("\r\n")
if any("\n" in line for line in lines):
    sys.exit("README.txt has a line end other than CR LF")
title, underline = lines[0], lines[1]
if set(underline) != {"="} or len(underline) != len(title):
    sys.exit("title %r (%d) underlined with %d '='" % (title, len(title), len(underline)))
if not any("Odłatuj Obraz" in line for line in lines):
    sys.exit("README.txt lost its Polish letters")
PY
}
# One licence everywhere: LICENSE.txt, the read-me, both About boxes' texts and
# the four version resources say MIT; nothing says "unchanged" any more.
licence_ok() {
  head -1 "$folder/LICENSE.txt" | grep -q "^MIT License" || { echo "LICENSE.txt is not the MIT licence"; return 1; }
  grep -q "MIT" "$folder/README.txt" || { echo "README.txt names no licence"; return 1; }
  grep -aq "MIT License (LICENSE.txt)" "$folder/recoda.exe" || { echo "recoda's About text does not say MIT"; return 1; }
  if grep -aqi "pass on unchanged\|Free to use; see the About box" "$folder/recoda.exe"; then
    echo "recoda.exe still carries the old terms"; return 1
  fi
}
# The notices name every library linked into the programs, with its licence,
# and carry the LGPL's whole text and how the relinking right is met.
notices_ok() {
  local n=$folder/THIRD-PARTY-NOTICES.txt
  for want in "winpthreads" "MinGW-w64 runtime" "ZPL" "libstdc++" "libgcc" "GCC RUNTIME LIBRARY EXCEPTION" \
              "libgcrypt" "libgpg-error" "LGPL-2.1-or-later" "GNU LESSER GENERAL PUBLIC LICENSE" \
              "Version 2.1, February 1999" "END OF TERMS AND CONDITIONS" "relink" "cmake --preset windows"; do
    grep -q -- "$want" "$n" || { echo "THIRD-PARTY-NOTICES.txt does not mention $want"; return 1; }
  done
  if grep -qv $'\r$' "$n"; then echo "THIRD-PARTY-NOTICES.txt has lines without CR LF"; return 1; fi
}
# Each program carries an icon, a manifest (run as invoker) and version
# information naming it, its version and the MIT licence.
resources_ok() {  # exe, version as the resource's numbers ("3, 0, 0, 0")
  local rc
  rc=$(x86_64-w64-mingw32-windres -i "$folder/$1" -O rc 2>/dev/null) || { echo "$1: no resources"; return 1; }
  for want in "Type: group icon" "FILEVERSION $2" "VALUE \"OriginalFilename\", \"$1\"" "MIT License" \
              "VALUE \"FileDescription\"" "VALUE \"ProductVersion\""; do
    grep -qF -- "$want" <<<"$rc" || { echo "$1: the resources lack $want"; return 1; }
  done
  grep -aq 'requestedExecutionLevel level="asInvoker"' "$folder/$1" || { echo "$1: no manifest"; return 1; }
}
mendora_version=$(sed -n 's/^set(MENDORA_VERSION \([0-9]*\)\.\([0-9]*\)\.\([0-9]*\))/\1, \2, \3, 0/p' cmake/versions.cmake)
recoda_version=$(sed -n 's/^set(RECODA_VERSION \([0-9]*\)\.\([0-9]*\)\.\([0-9]*\))/\1, \2, \3, 0/p' cmake/versions.cmake)

check "zip holds the programs, help, read-me, licence and notices" contents_ok
check "README.txt has a byte-order mark and a full underline" readme_ok
check "one licence, MIT, everywhere" licence_ok
check "THIRD-PARTY-NOTICES.txt names the linked libraries and their licences" notices_ok
check "mendora3.exe has its icon, manifest and version" resources_ok mendora3.exe "$mendora_version"
check "mendora-cli.exe has its icon, manifest and version" resources_ok mendora-cli.exe "$mendora_version"
check "recoda.exe has its icon, manifest and version" resources_ok recoda.exe "$recoda_version"
check "recoda-cli.exe has its icon, manifest and version" resources_ok recoda-cli.exe "$recoda_version"
check "mendora-cli.exe runs from the package" version_ok mendora-cli.exe "mendora-cli "
check "recoda-cli.exe runs from the package" version_ok recoda-cli.exe "recoda-cli "
check "mendora3.exe opens its window" window_opens mendora3.exe
check "recoda.exe opens its window" window_opens recoda.exe
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
