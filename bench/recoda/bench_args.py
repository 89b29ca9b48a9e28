"""What the recoda-cli benchmarks share: their options and the tools they need."""

import argparse
import os
import sys


def parse(keep_help, argv=None):
    """The options every recoda-cli benchmark takes (--bin, --megabytes, --runs,
    --keep) and a tool(name) that finds a built program, after checking that
    recoda-cli and the image maker are there."""
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(root, "build", "native", "bin"))
    parser.add_argument("--megabytes", type=float, default=700)
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--keep", action="store_true", help=keep_help)
    args = parser.parse_args(argv)

    def tool(name):
        return os.path.join(args.bin, name)

    for name in ("recoda-cli", "recoda_make_bench_image"):
        if not os.path.exists(tool(name)):
            sys.exit("missing %s: build the native preset first" % tool(name))
    return args, tool
