#!/bin/bash
# Builds the Windows release zip: the four programs, the help file, a read-me,
# the licence and the notices of the libraries linked into the programs.
# Prints the zip's path. Usage: tools/dist.sh  (or ./run.sh dist)
set -eu
cd "$(dirname "$0")/.."
# The build folder; a test may point it at a build it already has.
build=${KIT_WINDOWS_BUILD:-build/windows}
log=$(mktemp /tmp/dist-build.XXXXXX)
trap 'rm -f "$log"' EXIT
# Only the four programs (recoda brings Recoda.chm): the tests are not shipped.
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "dist: configuring the Windows build (first time: a few minutes)" >&2
  cmake --preset windows -B "$build" >"$log" 2>&1 || { tail -n 30 "$log" >&2; exit 1; }
fi
echo "dist: building mendora3 recoda mendora-cli recoda-cli for Windows" >&2
cmake --build "$build" -j"$(nproc)" --target mendora3 recoda mendora-cli recoda-cli >"$log" 2>&1 ||
  { tail -n 30 "$log" >&2; echo "dist: the Windows build failed" >&2; exit 1; }
echo "dist: packing the zip" >&2
bin=$build/bin
version=$(sed -n 's/^#define KIT_VERSION_STR "\(.*\)"/\1/p' "$build/generated/kit_version.h")
name=disc-image-kit-$version-win64
stage=build/dist/$name
rm -rf "$stage" "build/dist/$name.zip"
mkdir -p "$stage"
for f in mendora3.exe recoda.exe mendora-cli.exe recoda-cli.exe Recoda.chm; do
  [ -f "$bin/$f" ] || { echo "dist: $bin/$f is missing" >&2; exit 1; }
  cp "$bin/$f" "$stage/"
done
# The build keeps debug information; the package does not need it.
x86_64-w64-mingw32-strip --strip-debug "$stage"/*.exe
gen=$build/generated
# Windows readers expect CRLF line ends in a .txt file. The read-me holds Polish
# letters: its byte-order mark makes older Notepads read it as UTF-8.
{ printf '\357\273\277'; sed 's/$/\r/' "$gen/README.txt"; } > "$stage/README.txt"
sed 's/$/\r/' LICENSE > "$stage/LICENSE.txt"
sed 's/$/\r/' dist/THIRD-PARTY-NOTICES.txt > "$stage/THIRD-PARTY-NOTICES.txt"
/usr/bin/python3 - "$stage" "build/dist/$name.zip" <<'PY'
import os, sys, zipfile
stage, out = sys.argv[1], sys.argv[2]
base = os.path.basename(stage)
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for f in sorted(os.listdir(stage)):
        z.write(os.path.join(stage, f), f"{base}/{f}")
PY
echo "build/dist/$name.zip"
