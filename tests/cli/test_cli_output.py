"""Runs of both command-line tools that must not pass for success: standard
output that cannot be written, and writes past the file-size limit."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import clitest  # noqa: E402
import rawsector as raw  # noqa: E402
import veq_fixture as veq  # noqa: E402


def two_bad_sectors():
    """Mode 1 sectors 150-153 of which 151 and 153 have wrong codes."""
    s = [raw.sector(raw.MODE1, n) for n in range(150, 154)]
    s[1][700] ^= 1
    s[3][300] ^= 1
    return b"".join(s)


class CliTest(clitest.CliTest):
    prefix = "cli-output-"

    def tools(self):
        """The paths of recoda-cli and mendora-cli, built side by side."""
        found = {"recoda-cli": clitest.sibling("recoda-cli"), "mendora-cli": clitest.sibling("mendora-cli")}
        if None in found.values():
            self.skipTest("both tools are needed")
        return found


@unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
class FullOutput(CliTest):
    def test_output_that_cannot_be_written_fails_the_run(self):
        tools = self.tools()
        image = two_bad_sectors()
        self.write("img.bin", image)
        self.write("game.bin", bytes(4000))
        self.write("p.veq", veq.veq1([(100, b"PATCHED")]))
        cases = [
            ("recoda-cli", ["--help"]),
            ("recoda-cli", ["detect", "img.bin"]),
            ("recoda-cli", ["scan", "img.bin"]),
            ("recoda-cli", ["regen", "img.bin", "153"]),
            ("recoda-cli", ["fix", "img.bin"]),
            ("mendora-cli", ["--version"]),
            ("mendora-cli", ["info", "p.veq"]),
            ("mendora-cli", ["apply", "game.bin", "p.veq"]),
        ]
        for tool, args in cases:
            with self.subTest(tool=tool, args=args):
                self.write("img.bin", image)
                with open("/dev/full", "wb") as full:
                    rc, _, err = self.run_cli(*args, tool=tools[tool], stdout=full)
                self.assertEqual(rc, 1, err)
                self.assertRegex(err, "^" + tool + ": error writing standard output: .+\n$")
                if args[0] == "fix":
                    self.assertEqual(self.read("img.bin"), image, "a listing that was lost rewrites nothing")

    def test_failures_keep_their_own_status_and_message(self):
        tools = self.tools()
        with open("/dev/full", "wb") as full:
            rc, _, err = self.run_cli("scan", "missing.bin", tool=tools["recoda-cli"], stdout=full)
        self.assertEqual(rc, 1)
        self.assertRegex(err, "^Error opening file.\n  missing.bin: .+\n$")
        with open("/dev/full", "wb") as full:
            rc, _, err = self.run_cli("frobnicate", tool=tools["mendora-cli"], stdout=full)
        self.assertEqual(rc, 2)
        self.assertIn("Usage:", err)


@unittest.skipUnless(hasattr(os, "geteuid"), "a POSIX file-size limit")
class FileSizeLimit(CliTest):
    LIMIT = 3 * raw.SIZE  # sector 153 lies past it

    def setUp(self):
        super().setUp()
        if clitest.LAUNCHER:  # known only once the runner has read its arguments
            self.skipTest("natively only: under Wine the limit and its signal fall on Wine itself")

    def limited(self):
        import resource
        limit = self.LIMIT
        return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))

    def test_regenerator_reports_a_write_error(self):
        tools = self.tools()
        data = two_bad_sectors()
        for args, want in [
            (["fix", "img.bin"], ["151 Mode 1 sector found", "153 Mode 1 sector found",
                                  "151 EDC/ECC succesfully regenerated", "153 Write error, sector not regenerated"]),
            (["regen", "img.bin", "153", "151"], ["153 Write error, sector not regenerated",
                                                  "151 EDC/ECC succesfully regenerated"]),
        ]:
            with self.subTest(args):
                self.write("img.bin", data)
                rc, out, err = self.run_cli(*args, tool=tools["recoda-cli"], preexec_fn=self.limited())
                # The sector's line keeps its text; standard error names the image and why.
                self.assertEqual((rc, out.splitlines(), err), (1, want, "Error writing file.\n  img.bin: File too large\n"))
                after = self.read("img.bin")
                self.assertEqual(after[3 * raw.SIZE:], data[3 * raw.SIZE:])
                self.assertNotEqual(after[raw.SIZE:2 * raw.SIZE], data[raw.SIZE:2 * raw.SIZE])

    def test_patcher_reports_a_write_error(self):
        tools = self.tools()
        self.write("game.bin", bytes(1000))
        self.write("p.veq", veq.veq1([(100, b"FIRST"), (self.LIMIT + 10, b"PAST")]))
        rc, out, err = self.run_cli("apply", "game.bin", "p.veq", tool=tools["mendora-cli"], preexec_fn=self.limited())
        self.assertEqual((rc, out), (1, ""))
        self.assertIn("Error writing to the image file.\n", err)
        self.assertEqual(self.read("game.bin")[100:105], b"FIRST")



@unittest.skipUnless(hasattr(os, "openpty"), "POSIX only")
class PatcherProgress(CliTest):
    """mendora-cli's progress line on a terminal, for a patch large enough to show one."""

    def setUp(self):
        if clitest.LAUNCHER:
            self.skipTest("Wine's console is not the pseudo-terminal")
        super().setUp()

    def test_the_line_ends_on_100_and_an_error_starts_on_a_line_of_its_own(self):
        tool = self.tools()["mendora-cli"]
        records = [(i * 300, bytes([i % 251]) * 255) for i in range(2200)]  # over 1 MiB walked twice
        self.write("img.bin", bytes(2200 * 300))
        self.write("p.veq", veq.veq3(records))
        rc, out, err = clitest.run_on_terminal(tool, ["apply", "img.bin", "p.veq"], self.dir)
        self.assertEqual(rc, 0, err)
        lines = err.split("\n")
        self.assertEqual(lines[-1], "", err)
        self.assertRegex(lines[-2].split("\r")[-1], r"^Writing records +100% *$")

        # A record half-way that the system refuses to write ends the run with the line open.
        self.write("far.veq", veq.veq3(records[:1100] + [(0x7FFFFFFFFFFFFF00, b"\1" * 255)] + records[1100:]))
        rc, out, err = clitest.run_on_terminal(tool, ["apply", "img.bin", "far.veq"], self.dir)
        self.assertEqual((rc, out), (1, ""))
        lines = err.split("\n")
        self.assertIn("Error writing to the image file.", lines, err)
        after = lines[lines.index("Error writing to the image file."):]
        self.assertFalse([line for line in after if "records " in line and "%" in line], "no frame after the error")

if __name__ == "__main__":
    clitest.main()
