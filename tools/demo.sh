#!/bin/bash
# The kit's typical use on a small demo: makes demo/ (a raw CD image and a VEQ 3.0
# patch with undo data), starts mendora3 with the patch loaded and recoda with the
# demo folder as its last image folder. Called by ./run.sh without arguments,
# after the builds; KIT_WINDOWS_BUILD names the Windows build to use, as there.
set -u
cd "$(dirname "$0")/.."
ROOT=$PWD
WINDOWS=${KIT_WINDOWS_BUILD:-$ROOT/build/windows}
source tools/env.sh
export WINEPREFIX=$WINDOWS/run-prefix
[ -d "$WINEPREFIX/drive_c/windows" ] || kit_wine_prefix "$WINEPREFIX"

rm -rf demo
/usr/bin/python3 tools/make_demo.py demo || exit 1
folder=$(winepath -w "$ROOT/demo/" 2>/dev/null)
patch=$(winepath -w "$ROOT/demo/demo.veq" 2>/dev/null)
wine reg add 'HKCU\Software\Tamvik\Recoda' /v ImagePath /t REG_SZ /d "${folder%\\}\\" /f >/dev/null 2>&1

display=()
[ -n "${DISPLAY:-}" ] || { echo "No X display: starting the windows on a virtual one." >&2; display=(xvfb-run -a -s "-screen 0 1024x768x24"); }

cat <<TEXT
The demo folder is $ROOT/demo:
  demo.bin   a raw Mode 1 CD image of 400 sectors
  demo.veq   a VEQ 3.0 patch with undo data that rewrites text in 8 of its sectors

1. Mendora opens with the patch listed. Choose demo.bin as the image (the disk
   button next to "Obraz") and press Zapisz: the block check passes, the records
   are written. The image's sector codes are now stale.
2. In Recoda press the folder button: the dialog opens in the demo folder. Pick
   demo.bin, press Scan: the 8 patched sectors are listed. Right-click the list,
   "Check all", press Regenerate. A second Scan lists nothing.
   (To take the patch back out: load it again in Mendora, tick "Odłatuj Obraz", Zapisz.)
TEXT

"${display[@]}" wine "$WINDOWS/bin/mendora3.exe" "$patch" >/dev/null 2>&1 &
"${display[@]}" wine "$WINDOWS/bin/recoda.exe" >/dev/null 2>&1 &
wait
