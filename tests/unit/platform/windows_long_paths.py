"""Paths past 260 characters on Windows: the names that reach the file
functions, and the programs' manifests.

Wine opens a plain path of any length; Windows refuses one of 260 characters or
more unless it comes in the extended form (\\\\?\\C:\\..., \\\\?\\UNC\\...). So
under WINEDEBUG=+file, which traces the name each file function is given, this
runs the platform tests' long-path case, the command-line tools and the
patcher's window on files in a folder whose path is past 300 characters, and
the regenerator from such a folder (it reads skin.ini beside itself), and
checks that every traced name in that folder is in the extended form. Wine cuts
a long name in the trace (with "...), so only its beginning is judged. Both
window programs also declare themselves longPathAware in their manifests, for
the calls that Windows makes on their behalf when the user switched long paths on.

Usage: windows_long_paths.py --bin FOLDER_OF_THE_BUILT_PROGRAMS [--launcher wine]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cli"))
import rawsector  # noqa: E402

BIN = None
LAUNCHER = []
# What the platform layer calls, and what the regenerator reads its skin colours with.
PLATFORM_CALLS = ("CreateFileW", "GetFileAttributesW", "MoveFileWithProgressW", "DeleteFileW")
FILE_CALLS = PLATFORM_CALLS + ("GetPrivateProfileStringW",)
CALL = re.compile(r"trace:(?:file|profile):(\w+) ")
NAME = re.compile(r'L"((?:[^"\\]|\\.)*)"')


def traced_calls(trace):
    """(function, name) for each traced file call, names unescaped."""
    for line in trace.splitlines():
        m = CALL.search(line)
        if not m or m.group(1) not in FILE_CALLS:
            continue
        for name in NAME.findall(line[m.end():]):
            yield m.group(1), re.sub(r"\\(.)", r"\1", name)


def run_traced(program, *args, cwd=None):
    """Runs a built program under WINEDEBUG=+file; returns (exit code, its trace)."""
    env = dict(os.environ, WINEDEBUG="+file")
    p = subprocess.run(LAUNCHER + [os.path.join(BIN, program)] + list(args), cwd=cwd, env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=240)
    return p.returncode, p.stdout.decode("utf-8", "replace") + p.stderr.decode("utf-8", "replace")


def run_window_traced(program, *args, cwd, marker, until):
    """Starts a window program under WINEDEBUG=+file,+profile, waits until it
    called `until` with a name holding `marker` (or a minute went by), gives it a
    second more to finish what it was doing, ends it and returns its trace: a
    window stays open."""
    env = dict(os.environ, WINEDEBUG="+file,+profile")
    with tempfile.TemporaryFile() as log:
        p = subprocess.Popen(LAUNCHER + [program] + list(args), cwd=cwd, env=env, stdout=log, stderr=log)
        try:
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and p.poll() is None:
                time.sleep(0.5)
                log.seek(0)
                if any(f == until and marker in name for f, name in traced_calls(log.read().decode("utf-8", "replace"))):
                    time.sleep(1)
                    break
        finally:
            p.kill()
            p.wait()
        log.seek(0)
        return log.read().decode("utf-8", "replace")


def windows_name(linux_path):
    return "Z:" + linux_path.replace("/", "\\")


class TraceTest(unittest.TestCase):
    def assert_extended(self, trace, marker, must_see, judged=FILE_CALLS):
        """Every traced call of a `judged` function whose name holds `marker` got
        the extended form, and each function of `must_see` was called so at least once."""
        seen = set()
        plain = []
        for function, name in traced_calls(trace):
            if marker not in name or function not in judged:
                continue
            seen.add(function)
            if not name.startswith("\\\\?\\"):
                plain.append(f"{function} {name[:120]}...")
        self.assertEqual(plain, [], "file calls given a long name in plain form")
        self.assertEqual(sorted(set(must_see) - seen), [], "calls never traced: was the trace on?")


class PlatformLayer(TraceTest):
    def test_every_file_call_of_the_platform_layer(self):
        code, trace = run_traced("platform_tests.exe",
                                 "--gtest_filter=LongPaths.EveryFileCallTakesPathsPastTwoHundredSixtyCharacters")
        self.assertEqual(code, 0, trace[-3000:])
        self.assertIn("[  PASSED  ] 1 test", trace)
        # The folders past the first 100 characters of the name: "k" * 60 is the first.
        self.assert_extended(trace, "k" * 60, PLATFORM_CALLS)


class Programs(TraceTest):
    """The command-line tools and the patcher's window, on files in a deep folder
    named relative to the current folder (with "/", "." and "..") or in full."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="trace-long-paths-")
        self.dir = self.tmp.name
        self.marker = "deep" + "p" * 56
        self.relative = "./" + self.marker + "/" + "/".join(c * 60 for c in "qrst") + "/../t" + "t" * 59
        self.folder = os.path.normpath(os.path.join(self.dir, self.relative))
        os.makedirs(self.folder)
        self.assertGreater(len(windows_name(self.folder)), 300)

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name, relative=True):
        return self.relative + "/" + name if relative else windows_name(os.path.join(self.folder, name))

    def write(self, name, data):
        with open(os.path.join(self.folder, name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(os.path.join(self.folder, name), "rb") as f:
            return f.read()

    def tool(self, program, *args):
        if not os.path.exists(os.path.join(BIN, program)):
            self.skipTest(program + " is not built")
        code, trace = run_traced(program, *args, cwd=self.dir)
        self.assertEqual(code, 0, trace[-3000:])
        return trace

    def test_mendora_cli_creates_lists_checks_and_applies(self):
        original = bytes(range(256)) * 40
        modified = bytearray(original)
        modified[1000:1010] = b"0123456789"
        self.write("original.bin", original)
        self.write("modified.bin", bytes(modified))
        self.write("image.bin", original)
        trace = self.tool("mendora-cli.exe", "create", self.path("original.bin"), self.path("modified.bin"),
                          self.path("patch.veq"))
        self.assert_extended(trace, self.marker, ["CreateFileW", "GetFileAttributesW", "MoveFileWithProgressW"])
        trace = self.tool("mendora-cli.exe", "info", self.path("patch.veq", relative=False))
        self.assert_extended(trace, self.marker, ["CreateFileW"])
        trace = self.tool("mendora-cli.exe", "apply", "--backup", self.path("undo.veq"), self.path("image.bin"),
                          self.path("patch.veq", relative=False))
        self.assert_extended(trace, self.marker, ["CreateFileW", "MoveFileWithProgressW"])
        self.assertEqual(self.read("image.bin"), bytes(modified))
        trace = self.tool("mendora-cli.exe", "check", self.path("image.bin", relative=False), self.path("patch.veq"))
        self.assert_extended(trace, self.marker, ["CreateFileW"])

    def test_recoda_cli_scans_and_rebuilds(self):
        sectors = [rawsector.sector(rawsector.MODE1, n, codes=(n != 152)) for n in range(150, 156)]
        self.write("image.bin", b"".join(sectors))
        trace = self.tool("recoda-cli.exe", "fix", self.path("image.bin"))
        self.assert_extended(trace, self.marker, ["CreateFileW"])
        self.assertEqual(self.read("image.bin")[2 * 2352:3 * 2352], rawsector.fix_codes(sectors[2], rawsector.MODE1))
        trace = self.tool("recoda-cli.exe", "scan", "--secure", self.path("image.bin", relative=False), "--exit-code")
        self.assert_extended(trace, self.marker, ["CreateFileW"])

    def test_the_patchers_window_loads_a_patch_from_its_command_line(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")
        original = bytes(range(256)) * 8
        self.write("original.bin", original)
        self.write("modified.bin", original[:100] + b"x" + original[101:])
        self.tool("mendora-cli.exe", "create", self.path("original.bin"), self.path("modified.bin"),
                  self.path("patch.veq"))
        trace = run_window_traced(os.path.join(BIN, "mendora3.exe"), self.path("patch.veq"), cwd=self.dir,
                                  marker=self.marker, until="CreateFileW")
        self.assert_extended(trace, self.marker, ["CreateFileW"])

    def test_the_regenerators_window_reads_its_skin_colours_beside_it(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display")
        program = os.path.join(self.folder, "recoda.exe")
        shutil.copy(os.path.join(BIN, "recoda.exe"), program)
        self.write("skin.ini", b"[Colors]\r\nRGBInfo=1,2,3\r\n")
        trace = run_window_traced(program, cwd=self.dir, marker=self.marker, until="GetPrivateProfileStringW")
        # Only the program's own reads are judged: Wine starts the program by its plain name.
        self.assert_extended(trace, self.marker, ["GetPrivateProfileStringW"], judged=["GetPrivateProfileStringW"])


class Manifests(unittest.TestCase):
    ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
    SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"

    def manifest_of(self, program):
        """The manifest embedded in `program`: resources keep it as the text it was written as."""
        with open(os.path.join(BIN, program), "rb") as f:
            data = f.read()
        end = data.find(b"</assembly>")
        self.assertGreater(end, 0, program + " has no manifest")
        start = data.rfind(b"<?xml", 0, end)
        return ElementTree.fromstring(data[start:end + len(b"</assembly>")])

    def test_both_window_programs_are_long_path_aware(self):
        for program in ("mendora3.exe", "recoda.exe"):
            with self.subTest(program):
                root = self.manifest_of(program)
                # Windows reads the setting only in these namespaces and in this place.
                found = root.findall(f"{self.ASM_V3}application/{self.ASM_V3}windowsSettings/"
                                     f"{self.SETTINGS_2016}longPathAware")
                self.assertEqual([e.text for e in found], ["true"])


def main():
    global BIN, LAUNCHER
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--launcher", default="")
    opts, rest = parser.parse_known_args()
    BIN = os.path.abspath(opts.bin)
    LAUNCHER = opts.launcher.split() if opts.launcher else []
    unittest.main(module="__main__", argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
