"""mendora-cli on a disc kept as a cue sheet and several .bin files: every
result is judged against the same command on the joined file, split back."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import clitest  # noqa: E402
import rawsector  # noqa: E402
import veq_fixture as veq  # noqa: E402

S = rawsector.SIZE
NAMES = ["track 01 data.bin", "track 02 audio.bin", "track 03 audio.bin"]
SHEET = ('FILE "track 01 data.bin" BINARY\r\n'
         '  TRACK 01 MODE2/2352\r\n'
         '    INDEX 01 00:00:00\r\n'
         'FILE "track 02 audio.bin" BINARY\r\n'
         '  TRACK 02 AUDIO\r\n'
         '    INDEX 00 00:00:00\r\n'
         '    INDEX 01 00:00:01\r\n'
         'FILE "track 03 audio.bin" BINARY\r\n'
         '  TRACK 03 AUDIO\r\n'
         '    INDEX 01 00:00:00\r\n').encode()


def data_track():
    """Sixteen Mode 2 sectors, Form 1 and Form 2 mixed, with their codes right: the
    2.0 block at 37,664 lies past this file, in the next."""
    kinds = [rawsector.FORM1, rawsector.FORM2] * 8
    return b"".join(bytes(rawsector.sector(k, 150 + n)) for n, k in enumerate(kinds)), kinds


def raw_mode1_lookalike(number):
    """Audio samples that happen to read as a Mode 1 sector with its codes right:
    a rebuild that took it for one would change its bytes."""
    return bytes(rawsector.sector(rawsector.MODE1, number))


class DiscTest(clitest.CliTest):
    prefix = "mendora-cli-disc-"

    def setUp(self):
        super().setUp()
        data, self.kinds = data_track()
        # The audio files are 3 and 2 sectors; the second is a few bytes short of a whole one.
        self.parts = [data,
                      raw_mode1_lookalike(154) + bytes(rawsector.audio(155)) + raw_mode1_lookalike(156),
                      bytes(rawsector.audio(157)) + bytes(rawsector.audio(158))[:S - 52]]
        self.write_disc(self.parts)

    def write_disc(self, parts, folder=""):
        for name, part in zip(NAMES, parts):
            self.write(os.path.join(folder, name), part)
        self.write(os.path.join(folder, "gra.cue"), SHEET)

    def disc(self, folder=""):
        return [self.read(os.path.join(folder, n)) for n in NAMES]

    def split(self, joined):
        """The joined bytes cut back at the files' first sizes; the last takes what grew."""
        out, at = [], 0
        for n, part in enumerate(self.parts):
            end = len(joined) if n == len(self.parts) - 1 else at + len(part)
            out.append(joined[at:end])
            at = end
        return out

    def joined(self):
        return b"".join(self.parts)

    def run_both(self, *args, patch_files=(), outputs=()):
        """Runs the command with gra.cue for IMAGE and again, in a folder of its own,
        with the joined file (and copies of `patch_files`, and `outputs` written
        there); returns both outcomes and the second's image split back."""
        os.makedirs(os.path.join(self.dir, "one"), exist_ok=True)
        self.write(os.path.join("one", "joined.bin"), self.joined())
        for name in patch_files:
            self.write(os.path.join("one", name), self.read(name))
        via_disc = self.run_cli(*[("gra.cue" if a == "IMAGE" else a) for a in args])
        via_file = self.run_cli(*[(os.path.join("one", "joined.bin") if a == "IMAGE" else
                                   os.path.join("one", a) if a in patch_files or a in outputs else a)
                                  for a in args])
        return via_disc, via_file, self.split(self.read(os.path.join("one", "joined.bin")))


class DiscApply(DiscTest):
    def test_records_across_files_and_past_the_end_land_as_on_the_joined_file(self):
        boundary = len(self.parts[0])
        end = boundary + len(self.parts[1]) + len(self.parts[2])
        recs = [(10, b"\x11" * 3),
                (boundary - 5, b"\xAB" * 12),           # from the data file into the first audio file
                (end - 4, b"\xCD" * 40)]                # the last file's tail and past it: the disc grows
        self.write("p.veq", veq.veq1(recs))
        (rc, out, err), (rc1, _, err1), expected = self.run_both("apply", "IMAGE", "p.veq", patch_files=["p.veq"])
        self.assertEqual((rc, rc1), (0, 0), err + err1)
        self.assertEqual(out, "Zapisywanie łatki skończone!!!                   \n")
        self.assertEqual(self.disc(), expected)
        self.assertEqual(len(self.read(NAMES[2])), len(self.parts[2]) + 36, "the last file is lengthened")
        self.assertEqual(self.read("gra.cue"), SHEET, "the sheet is never written")

    def test_undo_and_backup_restore_the_disc(self):
        boundary = len(self.parts[0]) + len(self.parts[1])
        joined = self.joined()
        recs = [(o, d, joined[o:o + len(d)]) for o, d in [(100, b"\1\2\3"), (boundary - 2, b"\xEE" * 6)]]
        self.write("p.veq", veq.veq3(recs, undo_flag=1))
        (rc, _, err), (rc1, _, _), expected = self.run_both("apply", "--backup", "u.veq", "IMAGE", "p.veq",
                                                            patch_files=["p.veq"], outputs=["u.veq"])
        self.assertEqual((rc, rc1), (0, 0), err)
        self.assertEqual(self.disc(), expected)
        self.assertEqual(self.read("u.veq"), self.read(os.path.join("one", "u.veq")),
                         "the backup of the disc is the backup of the joined file")

        rc, _, err = self.run_cli("apply", "--undo", "gra.cue", "p.veq")
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.disc(), self.parts)
        self.assertEqual(self.run_cli("apply", "gra.cue", "p.veq")[0], 0)
        rc, _, err = self.run_cli("apply", "gra.cue", "u.veq")
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.disc(), self.parts, "the backup puts the disc back")
        self.assertEqual(self.read("gra.cue"), SHEET)

    def test_size_check_takes_the_discs_size_and_the_block_its_bytes(self):
        joined = self.joined()
        block_at = 37664
        self.assertGreater(len(self.parts[0]) + len(self.parts[1]), block_at + 1024)
        self.assertLessEqual(len(self.parts[0]), block_at, "the block is in the second file")
        block = joined[block_at:block_at + 1024]
        self.write("good.veq", veq.veq2([(5, b"\x42")], image_size=len(joined), block=block))
        self.write("size.veq", veq.veq2([(5, b"\x42")], image_size=len(self.parts[0]), block=block))
        self.write("block.veq", veq.veq2([(5, b"\x42")], image_size=len(joined), block=b"\0" * 1024))
        for patch, answers in [("good.veq", []), ("size.veq", ["The size of the image file is incorrect"]),
                               ("block.veq", ["Binblock/Patchvalidation failed"])]:
            with self.subTest(patch):
                rc, _, err = self.run_cli("apply", "gra.cue", patch)
                self.assertEqual(rc, 0 if not answers else 1, err)
                for a in answers:
                    self.assertIn(a, err)
                self.write_disc(self.parts)

    def test_fix_codes_rebuilds_data_sectors_in_their_mode_and_never_touches_audio(self):
        recs = [(S + 600, b"\x55" * 8),                          # a Form 2 sector: its EDC
                (3 * S - 30, b"\x66" * 20),                      # the end of a Form 1 sector
                (len(self.parts[0]) + 700, b"\x77" * 4),         # audio that reads as a Mode 1 sector
                (len(self.parts[0]) + 2 * S + 800, b"\x88")]     # and another, in the third sector of track 2
        self.write("p.veq", veq.veq1(recs))
        expected = bytearray(self.joined())
        for o, d in recs:
            expected[o:o + len(d)] = d
        for n in (1, 2):
            sector = bytearray(expected[n * S:(n + 1) * S])
            expected[n * S:(n + 1) * S] = rawsector.fix_codes(sector, self.kinds[n])
        rc, _, err = self.run_cli("apply", "--fix-codes", "gra.cue", "p.veq")
        self.assertEqual(rc, 0, err)
        self.assertIn("Sector codes rebuilt: 2 sectors\n", err)
        self.assertEqual(self.disc(), self.split(bytes(expected)))
        self.assertEqual(self.read("gra.cue"), SHEET)

    def test_exclusive_open_of_every_file_before_any_write(self):
        import fcntl
        if clitest.LAUNCHER:
            self.skipTest("a lock held by a Linux process is not a Windows share lock")
        self.write("p.veq", veq.veq1([(5, b"\1"), (len(self.joined()) - 3, b"\2")]))
        with open(os.path.join(self.dir, NAMES[2]), "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
            rc, _, err = self.run_cli("apply", "gra.cue", "p.veq")
        self.assertEqual(rc, 1)
        self.assertIn("Error opening a file the cue sheet names; nothing written.\n", err)
        self.assertIn(NAMES[2], err)
        self.assertEqual(self.disc(), self.parts, "nothing written to the first file")


class DiscCheckAndCreate(DiscTest):
    def test_check_says_what_it_says_of_the_joined_file(self):
        joined = self.joined()
        at = len(self.parts[0]) - 3
        recs = [(o, d, joined[o:o + len(d)]) for o, d in [(50, b"\x99\x98"), (at, b"\xAA" * 9)]]
        self.write("p.veq", veq.veq3(recs, undo_flag=1, block_check=1, block=joined[37664:37664 + 1024]))
        self.write("half.veq", veq.veq1([recs[0][:2]]))
        for step in ["not applied", "partly applied", "applied"]:
            with self.subTest(step):
                (rc, out, err), (rc1, out1, _), _ = self.run_both("check", "IMAGE", "p.veq",
                                                                  patch_files=["p.veq"])
                self.assertEqual((rc, out), (rc1, out1), err)
                self.assertIn("State: " + step, out)
                self.run_cli("apply", "gra.cue", "half.veq" if step == "not applied" else "p.veq")
                self.parts = self.disc()
        self.assertEqual(self.read("gra.cue"), SHEET)

    def test_create_from_two_discs_is_the_patch_of_the_joined_files(self):
        os.makedirs(os.path.join(self.dir, "new"))
        changed = [bytearray(p) for p in self.parts]
        changed[0][-2:] = b"\x01\x02"
        changed[1][:3] = b"\x03\x04\x05"
        changed[2] += b"\x06" * 10
        self.write_disc([bytes(c) for c in changed], "new")
        self.write("a.bin", self.joined())
        self.write("b.bin", b"".join(changed))
        rc, _, err = self.run_cli("create", "gra.cue", os.path.join("new", "gra.cue"), "disc.veq")
        self.assertEqual(rc, 0, err)
        rc, _, err = self.run_cli("create", "a.bin", "b.bin", "file.veq")
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.read("disc.veq"), self.read("file.veq"))
        # A disc and a file mixed, and the patch applied through the sheet.
        rc, _, err = self.run_cli("create", "--force", "a.bin", os.path.join("new", "gra.cue"), "mixed.veq")
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.read("mixed.veq"), self.read("file.veq"))
        rc, _, err = self.run_cli("apply", "gra.cue", "disc.veq")
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.disc(), [bytes(c) for c in changed])


class DiscRefusals(DiscTest):
    def test_sheets_that_cannot_be_used_are_refused_naming_the_line_or_file(self):
        bad_line = SHEET.replace(b"TRACK 02 AUDIO", b"TRACK 02 WHATEVER")
        wave = SHEET.replace(b'"track 03 audio.bin" BINARY', b'"track 03 audio.bin" WAVE')
        missing = SHEET.replace(b"track 02 audio.bin", b"gone away.bin")
        cases = [
            ("bad.cue", bad_line, "Error reading the cue sheet; {tail}.\n  bad.cue:5: "),
            ("wave.cue", wave, "The cue sheet names a WAVE file, whose bytes cannot be patched as part of one "
                               "image; {tail}.\n  wave.cue:8\n"),
            ("missing.cue", missing, "Error opening a file the cue sheet names; {tail}.\n  "),
            ("absent.CUE", None, "Error reading the cue sheet; {tail}.\n  absent.CUE: "),
        ]
        self.write("p.veq", veq.veq1([(5, b"\1"), (len(self.joined()) - 1, b"\2\3")]))
        self.write("plain.bin", self.joined())
        for name, sheet, message in cases:
            if sheet is not None:
                self.write(name, sheet)
            for args, tail in [(["apply", "--backup", "u.veq", name, "p.veq"], "nothing written"),
                               (["apply", "--fix-codes", name, "p.veq"], "nothing written"),
                               (["check", name, "p.veq"], "nothing checked"),
                               (["create", name, "gra.cue", "c.veq"], "no patch written"),
                               (["create", "plain.bin", name, "c.veq"], "no patch written")]:
                with self.subTest(name=name, command=args[0]):
                    rc, out, err = self.run_cli(*args)
                    self.assertEqual((rc, out), (1, ""), err)
                    self.assertIn(message.format(tail=tail), err)
                    if name == "missing.cue":
                        self.assertIn("gone away.bin: ", err)
                    self.assertEqual(self.disc(), self.parts)
                    for left in ("u.veq", "c.veq"):
                        self.assertFalse(os.path.exists(os.path.join(self.dir, left)))
            if sheet is not None:
                self.assertEqual(self.read(name), sheet, "a refused sheet is not written either")


if __name__ == "__main__":
    clitest.main()
