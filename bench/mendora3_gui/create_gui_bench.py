#!/usr/bin/python3
"""Making a patch through the patcher's create dialog against mendora-cli.exe
create, both under Wine, on the two 700 MB images bench/mendora/create_bench.py
makes (made here too when missing); then how soon Stop takes effect. Prints the
figures of mendora3_gui_create_bench.exe (medians; target: the window within
1.2 x the CLI plus 0.3 s).

Usage: bench/mendora3_gui/create_gui_bench.py [--bin build/windows/bin] [--dir /tmp] [--runs 5]
Build first: cmake --preset windows && cmake --build --preset windows
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "mendora"))
sys.path.insert(0, os.path.join(HERE, ".."))
import create_bench  # noqa: E402
import wine_window_bench  # noqa: E402


def cases(opts):
    original, modified = create_bench.make_files(opts.dir)
    return [(None, (original, modified, os.path.join(opts.dir, "create-gui-bench.veq")))]


if __name__ == "__main__":
    wine_window_bench.main("mendora3_gui_create_bench.exe", cases)
