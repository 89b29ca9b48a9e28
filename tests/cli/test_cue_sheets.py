"""Cue sheets as both tools read them: the sheets they refuse alike, naming the
sheet's line and leaving every file as it was, and sheets they read right (one
saved in the ANSI code page, one whose only track starts late in its file).
Runs recoda-cli (--tool) and mendora-cli, built beside it."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import clitest  # noqa: E402
import rawsector as raw  # noqa: E402
import veq_fixture as veq  # noqa: E402

S = raw.SIZE
A = "FILE a.bin BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n"


def track(file, number, kind="AUDIO", at="00:00:00", file_type="BINARY"):
    return 'FILE "%s" %s\r\n  TRACK %02d %s\r\n    INDEX 01 %s\r\n' % (file, file_type, number, kind, at)


def stale(number):
    s = raw.sector(raw.MODE1, 150 + number)
    s[700] ^= 1
    return bytes(s)


def mode1_track(count, stale_at=()):
    return b"".join(stale(n) if n in stale_at else bytes(raw.sector(raw.MODE1, 150 + n)) for n in range(count))


class CueSheets(clitest.CliTest):
    prefix = "cue-sheets-"

    def setUp(self):
        super().setUp()
        self.mendora = clitest.sibling("mendora-cli")
        if self.mendora is None:
            self.skipTest("mendora-cli is not built beside recoda-cli")
        # a.bin: four Mode 1 sectors (152 stale); b.bin: two audio sectors.
        self.write("a.bin", mode1_track(4, {2}))
        self.write("b.bin", bytes(raw.audio(1)) + bytes(raw.audio(2)))
        self.write("plain.bin", self.read("a.bin"))
        self.write("p.veq", veq.veq1([(2 * S + 100, b"patched")]))
        os.mkdir(os.path.join(self.dir, "sub"))

    def link(self, make, target, name):
        try:
            make(os.path.join(self.dir, target) if make is os.link else target, os.path.join(self.dir, name))
            return True
        except OSError:
            return False

    def names_of(self, target, names, soft, hard):
        """`names` with a symbolic link `soft` and a hard link `hard` to `target`
        added, each where the file system makes it."""
        if self.link(os.symlink, target, soft):
            names.append(soft)
        if self.link(os.link, target, hard):
            names.append(hard)
        return names

    def files(self):
        out = {}
        for folder, _, names in os.walk(self.dir):
            for n in names:
                path = os.path.join(folder, n)
                with open(path, "rb") as f:
                    out[os.path.relpath(path, self.dir)] = f.read()
        return out

    def mendora_cli(self, *args):
        return self.run_cli(*args, tool=self.mendora)

    def assert_refused_by_both(self, name, line, why):
        """Every command of both tools on the sheet `name` exits 1 with the sheet's
        line and `why`, prints nothing on standard output and writes no file."""
        before = self.files()
        at = "%s:%d: %s\n" % (name, line, why)
        for args in (["scan", name], ["scan", "--secure", "--form2", name], ["fix", name], ["detect", name],
                     ["regen", name, "152"]):
            with self.subTest(tool="recoda-cli", args=args):
                self.assertEqual(self.run_cli(*args), (1, "", "Error in the cue sheet.\n  " + at))
        for args, tail in ((["apply", name, "p.veq"], "nothing written"),
                           (["apply", "--fix-codes", "--backup", "u.veq", name, "p.veq"], "nothing written"),
                           (["check", name, "p.veq"], "nothing checked"),
                           (["create", "plain.bin", name, "c.veq"], "no patch written"),
                           (["create", name, "plain.bin", "c.veq"], "no patch written")):
            with self.subTest(tool="mendora-cli", args=args):
                self.assertEqual(self.mendora_cli(*args),
                                 (1, "", "Error reading the cue sheet; %s.\n  %s" % (tail, at)))
        self.assertEqual(self.files(), before, "nothing is written, the sheet least of all")

    def test_malformed_sheets_are_refused_naming_the_line(self):
        cases = [
            ("INDEX 01 before INDEX 00", A.replace("INDEX 01 00:00:00", "INDEX 01 00:00:02\r\n    INDEX 00 00:00:00"),
             4, "INDEX 00 follows INDEX 01 in track 1"),
            ("INDEX 01 at a time before INDEX 00",
             A.replace("INDEX 01 00:00:00", "INDEX 00 00:00:02\r\n    INDEX 01 00:00:01"),
             4, "INDEX 01 of track 1 lies before its INDEX 00"),
            ("two tracks at one sector", A + "  TRACK 02 AUDIO\r\n    INDEX 01 00:00:00\r\n",
             5, "track 2 starts at the same sector as track 1"),
            ("TRACK 01 twice", A + track("b.bin", 1), 5, "TRACK 1 is named twice"),
            ("01 then 03", A + track("b.bin", 3), 5, "TRACK 3 follows TRACK 1: track numbers run on by one"),
            ("MODE1/2352 in a WAVE file", track("a.bin", 1, "MODE1/2352", file_type="WAVE"), 2,
             "a MODE1/2352 track in a WAVE file: only BINARY files hold data sectors"),
            ("MODE2/2352 in a MOTOROLA file", A + track("b.bin", 2, "MODE2/2352", file_type="MOTOROLA"), 5,
             "a MODE2/2352 track in a MOTOROLA file: only BINARY files hold data sectors"),
            ("a track past the end of its file", A + "  TRACK 02 AUDIO\r\n    INDEX 01 00:00:05\r\n", 5,
             "track 2 starts past the end of a.bin"),
        ]
        for what, text, line, why in cases:
            with self.subTest(what):
                self.write("x.cue", text.encode())
                self.assert_refused_by_both("x.cue", line, why)

    def test_utf16_sheets_are_refused_as_utf16(self):
        for what, data in (("with a byte-order mark", A.encode("utf-16")), ("little-endian", A.encode("utf-16-le")),
                           ("big-endian", A.encode("utf-16-be"))):
            with self.subTest(what):
                self.write("x.cue", data)
                self.assert_refused_by_both("x.cue", 1, "the cue sheet is UTF-16 text; save it as UTF-8")

    def test_a_file_named_again_after_another_is_refused_by_any_name(self):
        """The disc's bytes join the files in the order the sheet first names them and
        its sectors are numbered in sheet order: with a, b, a those disagree."""
        names = self.names_of("a.bin", ["a.bin", "./a.bin", "sub/../a.bin"], "soft a.bin", "hard a.bin")
        for name in names:
            with self.subTest(name):
                self.write("x.cue", (A + track("b.bin", 2) + track(name, 3, "MODE1/2352", "00:00:02")).encode())
                self.assert_refused_by_both(
                    "x.cue", 7, name + " is the file of line 1 again, after another file: a file's tracks are named "
                                       "together")

    def test_a_sheet_naming_itself_is_refused_and_never_written(self):
        self.write("x.cue", b"")
        names = self.names_of("x.cue", ["x.cue", "./x.cue", "sub/../x.cue"], "soft.cue", "hard.cue")
        for name in names:
            with self.subTest(name):
                self.write("x.cue", (A + track(name, 2, "MODE1/2352", "00:00:00")).encode())
                self.assert_refused_by_both("x.cue", 4, "FILE %s is this cue sheet itself" % name)

    def test_a_file_named_in_a_row_stays_one_file(self):
        self.write("x.cue", (A + track("./a.bin", 2, "MODE1/2352", "00:00:03") + track("b.bin", 3)).encode())
        self.assertEqual(self.run_cli("scan", "x.cue"), (0, "152 Mode 1 sector found\n", ""))
        rc, out, err = self.mendora_cli("apply", "x.cue", "p.veq")
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.read("a.bin")[2 * S + 100:2 * S + 107], b"patched")

    def ansi_code_page(self):
        """The code page the tools read a sheet that is not UTF-8 in: 1250 off
        Windows; under Wine the system's, as its registry says."""
        if not clitest.LAUNCHER:
            return "cp1250"
        import re
        import subprocess
        out = subprocess.run(clitest.LAUNCHER + ["reg", "query", r"HKLM\System\CurrentControlSet\Control\Nls\CodePage",
                                                 "/v", "ACP"], capture_output=True, text=True, timeout=120).stdout
        found = re.search(r"ACP\s+REG_SZ\s+(\d+)", out)
        if not found:
            self.skipTest("the system's ANSI code page is not known here")
        return "cp" + found.group(1)

    def test_a_sheet_in_the_ansi_code_page_is_read_in_it(self):
        """Windows tools save sheets in the system's ANSI code page: "Część.bin" in
        code page 1250 is that file off Windows, and whatever the system's code page
        makes of those bytes on Windows."""
        name = "Część.bin".encode("cp1250").decode(self.ansi_code_page())
        self.write(name, self.read("a.bin"))
        sheet = 'REM zażółć\r\nFILE "%s" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n'
        self.write("pl.cue", (sheet % "Część.bin").encode("cp1250"))
        self.assertEqual(self.run_cli("scan", "pl.cue"), (0, "152 Mode 1 sector found\n", ""))
        rc, out, err = self.mendora_cli("apply", "--fix-codes", "pl.cue", "p.veq")
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.read(name)[2 * S + 100:2 * S + 107], b"patched")
        self.assertEqual(self.run_cli("scan", "--secure", name), (0, "", ""), "its codes were rebuilt")
        # The same sheet in UTF-8, with a byte-order mark and without, is read as UTF-8.
        for bom in (b"", b"\xef\xbb\xbf"):
            self.write("u.cue", bom + (sheet % name).encode())
            self.assertEqual(self.run_cli("detect", "u.cue"), (0, "Track 1 MODE1/2352: Mode 1\n", ""))

    def test_sectors_ahead_of_the_only_tracks_index_01_are_its_own(self):
        """INDEX 01 at 00:00:10 with no INDEX 00: sectors 150 to 159 lie in the file
        and belong to track 1, checked and rebuilt in its mode."""
        image = mode1_track(12, {2, 11})
        self.write("late.bin", image)
        self.write("late.cue", b"FILE late.bin BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:10\r\n")
        listed = "152 Mode 1 sector found\n161 Mode 1 sector found\n"
        self.assertEqual(self.run_cli("scan", "--secure", "late.cue"), (0, listed, ""))
        self.assertEqual(self.run_cli("regen", "late.cue", "152", "162"),
                         (1, "152 EDC/ECC succesfully regenerated\n162 Sector outside the image, not regenerated\n", ""))
        want = bytearray(image)
        want[2 * S:3 * S] = raw.fix_codes(bytearray(image[2 * S:3 * S]), raw.MODE1)
        self.assertEqual(self.read("late.bin"), bytes(want))
        self.assertEqual(self.run_cli("scan", "late.cue"), (0, "161 Mode 1 sector found\n", ""))
        # mendora-cli rebuilds a sector it patched there in the track's mode.
        self.write("q.veq", veq.veq1([(5 * S + 100, b"patched")]))
        rc, _, err = self.mendora_cli("apply", "--fix-codes", "late.cue", "q.veq")
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.read("late.bin")[5 * S + 100:5 * S + 107], b"patched")
        self.assertEqual(self.run_cli("scan", "--secure", "late.cue"), (0, "161 Mode 1 sector found\n", ""))


if __name__ == "__main__":
    clitest.main()
