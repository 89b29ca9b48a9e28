"""What the command-line tests share: a scratch folder per test, running the tool
under test (natively or through wine) from that folder, mounts for the fault
tests, and the runner that takes --tool and --launcher from ctest."""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = None
LAUNCHER = []


class CliTest(unittest.TestCase):
    prefix = "cli-"

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix=self.prefix)
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)
        return name

    def read(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()

    def run_cli(self, *args, tool=None, stdout=subprocess.PIPE, preexec_fn=None):
        """Runs the tool (or `tool`) in the scratch folder; returns (exit code, stdout, stderr).
        `stdout` may name an open file instead of the pipe; then the output returned is empty."""
        p = subprocess.run(LAUNCHER + [tool or TOOL] + list(args), cwd=self.dir, stdout=stdout,
                           stderr=subprocess.PIPE, timeout=120, preexec_fn=preexec_fn)
        return p.returncode, (p.stdout or b"").decode("utf-8"), p.stderr.decode("utf-8")


def run_on_terminal(tool, args, folder):
    """Runs `tool` natively in `folder` with standard error on a pseudo-terminal and
    standard output on a pipe; returns (exit code, stdout, stderr with CR LF as LF)."""
    import pty
    main, side = pty.openpty()
    p = subprocess.Popen([tool] + list(args), cwd=folder, stdout=subprocess.PIPE, stderr=side)
    os.close(side)
    err = b""
    while True:
        try:
            chunk = os.read(main, 1 << 16)
        except OSError:  # EIO: the tool has closed its side
            break
        if not chunk:
            break
        err += chunk
    out = p.communicate(timeout=120)[0]
    os.close(main)
    return p.returncode, out.decode(), err.decode().replace("\r\n", "\n")


def sibling(name):
    """The path of another of the kit's tools, built beside the one under test, or None."""
    path = os.path.join(os.path.dirname(TOOL), name + (".exe" if TOOL.endswith(".exe") else ""))
    return path if os.path.exists(path) else None


def shim_env(folder, name, source):
    """Builds the C `source` into folder/name.so and returns an environment that
    preloads it (after a sanitizer runtime the tool links, which must come first),
    or None where that cannot work: under Wine, off Linux, without a C compiler."""
    import re
    import shutil
    if LAUNCHER or not sys.platform.startswith("linux") or not shutil.which("cc"):
        return None
    with open(os.path.join(folder, name + ".c"), "w") as f:
        f.write(source)
    subprocess.run(["cc", "-shared", "-fPIC", "-o", name + ".so", name + ".c"], cwd=folder, check=True)
    ldd = subprocess.run(["ldd", TOOL], capture_output=True, text=True).stdout
    runtimes = re.findall(r"=> (\S*lib(?:asan|ubsan)\S*\.so\S*)", ldd)
    return dict(os.environ, LD_PRELOAD=":".join(runtimes + [os.path.join(folder, name + ".so")]))


def can_mount():
    return hasattr(os, "geteuid") and os.geteuid() == 0 and subprocess.run(
        ["mount", "--version"], capture_output=True).returncode == 0


class Mount:
    """A small tmpfs, or a read-only view of a folder, mounted for one test."""

    def __init__(self, target, source=None, size_kib=64):
        self.target = target
        os.makedirs(target, exist_ok=True)
        if source is None:
            cmd = [["mount", "-t", "tmpfs", "-o", f"size={size_kib}k", "tmpfs", target]]
        else:
            cmd = [["mount", "--bind", source, target], ["mount", "-o", "remount,ro,bind", target]]
        for c in cmd:
            if subprocess.run(c, capture_output=True).returncode != 0:
                self.close()
                raise unittest.SkipTest("mounting is not permitted here")

    def close(self):
        subprocess.run(["umount", self.target], capture_output=True)


def main():
    global TOOL, LAUNCHER
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--launcher", default="")
    opts, rest = parser.parse_known_args()
    TOOL = os.path.abspath(opts.tool)
    LAUNCHER = opts.launcher.split() if opts.launcher else []
    unittest.main(module="__main__", argv=[sys.argv[0]] + rest, verbosity=2)
