"""mendora-cli create, check, apply --backup and --fix-codes, driven as a user would.
Run through test_mendora_cli.py, which takes these classes in."""

import os
import random
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clitest  # noqa: E402
import rawsector  # noqa: E402

BLOCK = 37664
GI_BLOCK = 32928


def pseudo_random(size, seed):
    rng = random.Random(seed)
    return bytes(rng.getrandbits(8) for _ in range(size))


def flipped(data):
    return bytes(b ^ 0xFF for b in data)


def changed(original, edits, tail=b""):
    """original with (offset, bytes) edits written over it and `tail` appended."""
    out = bytearray(original)
    for at, data in edits:
        out[at:at + len(data)] = data
    return bytes(out) + tail


class CreateTest(clitest.CliTest):
    prefix = "mendora-create-"
    ORIGINAL = pseudo_random(48000, 1)
    # Scattered single bytes, a run longer than a record, two runs a few bytes apart,
    # a change inside the block, and the image lengthened by 600 bytes.
    # Every edited byte differs from the original's.
    MODIFIED = changed(ORIGINAL, [(3, flipped(ORIGINAL[3:4])), (700, flipped(ORIGINAL[700:1300])),
                                  (2000, flipped(ORIGINAL[2000:2002])), (2004, flipped(ORIGINAL[2004:2006])),
                                  (BLOCK + 10, flipped(ORIGINAL[BLOCK + 10:BLOCK + 13])),
                                  (47999, flipped(ORIGINAL[47999:]))], tail=pseudo_random(600, 2))

    def create(self, *options, original="orig.bin", modified="mod.bin", patch="p.veq"):
        return self.run_cli("create", *options, original, modified, patch)

    def setUp(self):
        super().setUp()
        self.write("orig.bin", self.ORIGINAL)
        self.write("mod.bin", self.MODIFIED)


class CreateRoundTrip(CreateTest):
    CASES = [  # options, the lines info must list
        ([], ["Enc. Metoda    : 2 (VEQ3.0)", "Undo Data      : Obecny  ", "Sprawdź Blok   : Włączony",
              "Typ Obrazu     : Normalny     ", "Plik_ID.diz    : Nie "]),
        (["--format", "3.0", "--no-undo", "--no-block", "--gi"],
         ["Cofnąć Zapis   : Nie ", "Sprawdź Blok   : Wyłączony ", "Typ Obrazu     : GI Obraz "]),
        (["--gi", "--description", "Łatka żółć", "--diz", "diz.txt"],
         ["Typ Obrazu     : GI Obraz ", "Opis           : Łatka żółć" + " " * 40,
          "File_ID.diz    : Tak, pokaż   ...", "", "Tłumaczenie\r", "wersja 2"]),
        (["--format", "2.0", "--diz", "diz.txt"], ["Enc. Metoda    : 1 (VEQ2.0)", "File_ID.diz    : Tak, pokaż   ..."]),
        (["--format", "2.0"], ["Enc. Metoda    : 1 (VEQ2.0)", "Plik_ID.diz    : Nie "]),
        (["--format", "1.0", "--description", "jeden"], ["Enc. Metoda    : 0 (VEQ1.0)", "Opis           : jeden" + " " * 45]),
    ]

    def test_apply_gives_modified_undo_gives_original_info_lists_the_options(self):
        self.write("diz.txt", "Tłumaczenie\r\nwersja 2".encode("cp1250"))
        for options, listed in self.CASES:
            with self.subTest(options):
                patch = "p.veq"
                if os.path.exists(os.path.join(self.dir, patch)):
                    os.remove(os.path.join(self.dir, patch))
                rc, out, err = self.create(*options)
                self.assertEqual((rc, out), (0, ""), err)
                self.assertRegex(err, r"p\.veq: [\d,]+ records, 1,209 changed bytes, [\d,]+ bytes\n")
                rc, out, err = self.run_cli("info", patch)
                self.assertEqual(rc, 0, err)
                for line in listed:
                    self.assertIn(line, out.split("\n"))

                self.write("img.bin", self.ORIGINAL)
                rc, _, err = self.run_cli("apply", "img.bin", patch)
                self.assertEqual(rc, 0, err)
                self.assertEqual(self.read("img.bin"), self.MODIFIED)
                if "--format" not in options and "--no-undo" not in options:
                    # The patch changes the block, so the undo's block check fails: answer it.
                    rc, _, err = self.run_cli("apply", "--undo", "--yes", "img.bin", patch)
                    self.assertEqual(rc, 0, err)
                    img = self.read("img.bin")
                    self.assertEqual(img[:len(self.ORIGINAL)], self.ORIGINAL)
                    self.assertEqual(img[len(self.ORIGINAL):], bytes(600), "undo leaves the image longer")

    def test_lengthening_with_undo_data_says_the_undo_leaves_the_image_longer(self):
        rc, _, err = self.create()
        self.assertEqual(rc, 0, err)
        self.assertIn("lengthens the image from 48,000 to 48,600 bytes", err)
        rc, _, err = self.create("--no-undo", patch="q.veq")
        self.assertNotIn("lengthens", err)

    def test_close_runs_share_a_record_far_ones_do_not(self):
        base = bytes(4000)
        cases = [  # format, edits, records expected
            ("1.0", [(10, b"\1"), (14, b"\1")], 1),    # gap 3 < 5-byte header: joined
            ("1.0", [(10, b"\1"), (16, b"\1")], 2),    # gap 5: joining saves nothing
            ("3.0", [(10, b"\1"), (15, b"\1")], 1),    # with undo the gap costs 8 < 9: joined
            ("3.0", [(10, b"\1"), (16, b"\1")], 2),    # gap 5 costs 10 > 9
            ("1.0", [(0, b"\1" * 600)], 3),            # 255 + 255 + 90
        ]
        for fmt, edits, records in cases:
            with self.subTest(fmt=fmt, edits=edits):
                self.write("a.bin", base)
                self.write("b.bin", changed(base, edits))
                for name in ("p.veq",):
                    if os.path.exists(os.path.join(self.dir, name)):
                        os.remove(os.path.join(self.dir, name))
                rc, _, err = self.create("--format", fmt, original="a.bin", modified="b.bin")
                self.assertEqual(rc, 0, err)
                self.assertIn(f"p.veq: {records} record{'s' if records > 1 else ''},", err)


class CreateRefusals(CreateTest):
    def test_each_refusal_names_the_problem_and_leaves_no_patch(self):
        self.write("short.bin", self.ORIGINAL[:1000])
        self.write("copy.bin", self.ORIGINAL)
        cases = [  # arguments, message
            (["orig.bin", "short.bin", "p.veq"], "short.bin is shorter than the original"),
            (["short.bin", "orig.bin", "p.veq", "--format", "2.0"], "short.bin is too short to hold the 1024-byte block"),
            (["orig.bin", "copy.bin", "p.veq"], "The two files are identical: there is nothing to patch."),
            (["missing.bin", "mod.bin", "p.veq"], "Error opening file.\n  missing.bin: "),
        ]
        for args, message in cases:
            with self.subTest(args):
                rc, out, err = self.run_cli("create", *args)
                self.assertEqual((rc, out), (1, ""))
                self.assertIn(message, err)
                self.assertEqual(sorted(os.listdir(self.dir)), ["copy.bin", "mod.bin", "orig.bin", "short.bin"])

    def test_identical_files_are_both_named(self):
        self.write("copy.bin", self.ORIGINAL)
        rc, _, err = self.run_cli("create", "orig.bin", "copy.bin", "p.veq")
        self.assertEqual(rc, 1)
        self.assertIn("The two files are identical: there is nothing to patch. No patch written.\n"
                      "  orig.bin\n  copy.bin\n", err)

    def limited(self, kib):
        """A preexec_fn that caps the size of files the tool may write, as `ulimit -f` does."""
        if clitest.LAUNCHER or not hasattr(os, "geteuid"):
            self.skipTest("the file-size limit is a POSIX process limit")
        import resource

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (kib * 1024, resource.RLIM_INFINITY))
        return limit

    def test_lengthening_past_4_gib_in_a_32_bit_patch_is_refused_before_writing(self):
        with open(os.path.join(self.dir, "big.bin"), "wb") as f:  # sparse: nothing is stored
            f.write(self.ORIGINAL)
            f.truncate((4 << 30) + 10)
        for fmt in ("1.0", "2.0"):
            with self.subTest(fmt):
                rc, out, err = self.run_cli("create", "--format", fmt, "orig.bin", "big.bin", "p.veq",
                                            preexec_fn=self.limited(1024))
                self.assertEqual((rc, out), (1, ""), err)
                self.assertIn("big.bin differs at offset 4,294,967,296, past the 32-bit offsets of a 1.0 or 2.0 "
                              "patch. Use --format 3.0. No patch written.", err)
                self.assertEqual(sorted(os.listdir(self.dir)), ["big.bin", "mod.bin", "orig.bin"])

    def test_patch_past_the_file_size_limit_is_a_write_error(self):
        self.write("noise.bin", pseudo_random(200000, 3))
        rc, out, err = self.run_cli("create", "orig.bin", "noise.bin", "p.veq", preexec_fn=self.limited(64))
        self.assertEqual((rc, out), (1, ""), err)
        self.assertRegex(err, r"Error writing the patch file; no patch written\.\n  p\.veq: .+\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["mod.bin", "noise.bin", "orig.bin"])

    def test_existing_patch_is_kept_unless_forced(self):
        self.write("p.veq", b"keep me")
        rc, _, err = self.create()
        self.assertEqual(rc, 1)
        self.assertIn("p.veq already exists; give --force to overwrite it.", err)
        self.assertEqual(self.read("p.veq"), b"keep me")
        rc, _, err = self.create("--force")
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.read("p.veq")[:3], b"VEQ")
        self.assertEqual(sorted(os.listdir(self.dir)), ["mod.bin", "orig.bin", "p.veq"])

    def test_short_original_drops_the_block_check_of_a_3_0_patch_with_a_note(self):
        self.write("a.bin", bytes(100))
        self.write("b.bin", bytes(99) + b"\1")
        rc, _, err = self.create(original="a.bin", modified="b.bin")
        self.assertEqual(rc, 0, err)
        self.assertIn("note: a.bin is too short to hold the 1024-byte block; the patch has no block check.", err)
        self.assertIn("Sprawdź Blok   : Wyłączony ", self.run_cli("info", "p.veq")[1])

    def test_usage_errors(self):
        self.write("big.txt", b"x" * 70000)
        cases = [  # arguments, what the message names
            (["--format", "4.0"], "--format takes 1.0, 2.0 or 3.0"),
            (["--format", "2.0", "--no-undo"], "--no-undo is for 3.0 patches only"),
            (["--format", "1.0", "--diz", "big.txt"], "--diz is for 2.0 and 3.0 patches only"),
            (["--description", "x" * 51], "longer than 50 bytes"),
            (["--description", "日本"], "\"日\" has no byte in code page 1250"),
        ]
        for options, message in cases:
            with self.subTest(options):
                rc, _, err = self.create(*options)
                self.assertEqual(rc, 2)
                self.assertIn(message, err)
        rc, _, err = self.create("--diz", "big.txt")
        self.assertEqual(rc, 1)
        self.assertIn("more than the FILE_ID.DIZ length field of this version can hold", err)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "p.veq")))
        self.write("long.txt", b"y" * 3073)
        rc, _, err = self.create("--diz", "long.txt")
        self.assertEqual(rc, 0, err)
        self.assertIn("longer than 3,072 bytes", err)


class Check(CreateTest):
    def test_three_states_and_the_checks(self):
        rc, _, err = self.create()
        self.assertEqual(rc, 0, err)
        self.write("img.bin", self.ORIGINAL)
        rc, out, _ = self.run_cli("check", "img.bin", "p.veq")
        self.assertEqual((rc, out), (0, "Block check: passed (1024 bytes at 37,664)\nState: not applied\n"))

        half = changed(self.ORIGINAL, [(700, self.MODIFIED[700:1300])])  # one run of several records only
        self.write("img.bin", half)
        rc, out, _ = self.run_cli("check", "img.bin", "p.veq")
        self.assertEqual(rc, 0)
        self.assertRegex(out, r"\nState: partly applied \(3 of \d+ records\)\n$")

        self.write("img.bin", self.MODIFIED)
        rc, out, _ = self.run_cli("check", "img.bin", "p.veq")
        self.assertEqual((rc, out), (1, "Block check: failed (1024 bytes at 37,664)\nState: applied\n"),
                         "the patch changes the block: the check of an applied image fails")
        self.assertEqual(self.read("img.bin"), self.MODIFIED, "check writes nothing")

    def test_size_check_of_a_2_0_patch_and_overlapping_records(self):
        rc, _, err = self.create("--format", "2.0")
        self.assertEqual(rc, 0, err)
        self.write("img.bin", self.ORIGINAL + b"x")
        rc, out, _ = self.run_cli("check", "img.bin", "p.veq")
        self.assertEqual(rc, 1)
        self.assertIn("Size check: failed (the image has 48,001 bytes, the patch expects 48,000)\n", out)
        # The second record covers the first: only its bytes decide.
        self.write("o.veq", veq_fixture().veq1([(10, b"\1\1\1"), (10, b"\2\2\2")]))
        for image, state in [(b"\0" * 10 + b"\2\2\2", "applied"), (b"\0" * 10 + b"\1\1\1", "not applied")]:
            self.write("img.bin", image)
            rc, out, _ = self.run_cli("check", "img.bin", "o.veq")
            self.assertEqual((rc, out), (0, f"Image checks: none (a 1.0 patch carries none)\nState: {state}\n"))


def veq_fixture():
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
    import veq_fixture as veq
    return veq


class Backup(CreateTest):
    def test_backup_puts_back_what_patches_of_every_version_overwrote(self):
        veq = veq_fixture()
        original = self.ORIGINAL
        cases = [
            ("v1.veq", veq.veq1([(10, b"\1\2\3"), (11, b"\7"), (BLOCK + 5, b"XY")])),
            ("v2.veq", veq.veq2([(100, b"\5" * 255), (355, b"\6")], image_size=len(original),
                                block=original[BLOCK:BLOCK + 1024])),
            ("v3.veq", veq.veq3([(47990, b"\1" * 10)], undo_flag=1)),
        ]
        for name, patch in cases:
            with self.subTest(name):
                self.write(name, patch)
                self.write("img.bin", original)
                rc, _, err = self.run_cli("apply", "--backup", "undo " + name, "img.bin", name)
                self.assertEqual(rc, 0, err)
                self.assertIn("Backup written: undo " + name, err)
                patched = self.read("img.bin")
                self.assertNotEqual(patched, original)
                rc, out, _ = self.run_cli("info", "undo " + name)
                self.assertIn("Enc. Metoda    : 2 (VEQ3.0)\nUndo Data      : Obecny  \nSprawdź Blok   : Włączony\n", out)
                rc, _, err = self.run_cli("apply", "img.bin", "undo " + name)
                self.assertEqual(rc, 0, err)
                self.assertEqual(self.read("img.bin"), original)
                # The image holds the block as it was, not as the patch leaves it: answer the check.
                rc, _, err = self.run_cli("apply", "--undo", "--yes", "img.bin", "undo " + name)
                self.assertEqual((rc, self.read("img.bin")), (0, patched), "its undo data is the patch's bytes")

    def test_backup_checks_the_patched_block_refuses_an_existing_file_and_says_it_cannot_shorten(self):
        veq = veq_fixture()
        self.write("p.veq", veq.veq1([(BLOCK, b"\xAA"), (len(self.ORIGINAL) - 1, b"\1\2\3")]))
        self.write("img.bin", self.ORIGINAL)
        self.write("old.veq", b"mine")
        rc, _, err = self.run_cli("apply", "--backup", "old.veq", "img.bin", "p.veq")
        self.assertEqual(rc, 1)
        self.assertIn("old.veq already exists", err)
        self.assertEqual((self.read("img.bin"), self.read("old.veq")), (self.ORIGINAL, b"mine"))

        rc, _, err = self.run_cli("apply", "--backup", "u.veq", "img.bin", "p.veq")
        self.assertEqual(rc, 0, err)
        self.assertIn("lengthens the image from 48,000 to 48,002 bytes; applying the backup cannot shorten it", err)
        self.write("other.bin", self.ORIGINAL)  # holds the block as it was, not as the patch left it
        rc, _, err = self.run_cli("apply", "other.bin", "u.veq")
        self.assertEqual(rc, 1)
        self.assertIn("Binblock/Patchvalidation failed. Continue ? Nie", err)
        rc, _, err = self.run_cli("apply", "img.bin", "u.veq")
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.read("img.bin"), self.ORIGINAL + b"\2\3")

    @unittest.skipUnless(clitest.can_mount(), "needs root to mount")
    def test_backup_restores_an_image_after_a_full_disk(self):
        veq = veq_fixture()
        size = 1 << 20
        # A sparse image: each far record needs a page the full disk does not have.
        recs = [(10, b"\xAA" * 20)] + [(64 * 1024 * (i + 1) + 7, b"\xBB" * 255) for i in range(12)]
        self.write("p.veq", veq.veq1(recs))
        disk = clitest.Mount(os.path.join(self.dir, "small"), size_kib=64)
        try:
            image = os.path.join(self.dir, "small", "img.bin")
            with open(image, "wb") as f:
                f.write(b"\x11" * 4096)
                f.truncate(size)
            filler = os.path.join(self.dir, "small", "filler")
            st = os.statvfs(os.path.join(self.dir, "small"))
            with open(filler, "wb") as f:  # room for two more pages, no more
                f.write(b"\0" * (st.f_bavail * st.f_frsize - 2 * 4096))
            rc, _, err = self.run_cli("apply", "--backup", "u.veq", os.path.join("small", "img.bin"), "p.veq")
            self.assertEqual(rc, 1, err)
            self.assertIn("Error writing to the image file.\n  " + os.path.join("small", "img.bin") + ": ", err)
            self.assertIn("The backup u.veq puts the image back", err)
            os.remove(filler)  # room again: the user freed some space
            rc, _, err = self.run_cli("apply", os.path.join("small", "img.bin"), "u.veq")
            self.assertEqual(rc, 0, err)
            with open(image, "rb") as f:
                self.assertEqual(f.read(), b"\x11" * 4096 + bytes(size - 4096))
        finally:
            disk.close()


class FixCodes(CreateTest):
    def image(self, kinds):
        data = bytearray()
        for n, kind in enumerate(kinds):
            if kind == "audio":
                data += rawsector.audio(150 + n)
            else:
                s = rawsector.sector(kind, 150 + n)
                if kind == "form2-no-edc":
                    s = rawsector.sector(rawsector.FORM2, 150 + n)
                    s[2348:2352] = b"\0\0\0\0"
                data += s
        return bytes(data)

    def test_touched_sectors_get_their_codes_and_no_other_sector_changes(self):
        veq = veq_fixture()
        kinds = [rawsector.MODE1, rawsector.MODE1, rawsector.FORM1, rawsector.FORM2, "form2-no-edc", "audio",
                 rawsector.MODE1]
        image = self.image(kinds)
        # User data of sectors 1 to 5, one record across the boundary of sectors 1 and 2, none in 0 and 6.
        at = rawsector.SIZE
        # The record across the boundary keeps sector 2's sync and header as they are.
        across = b"\x66" * 20 + image[2 * at:2 * at + 16]
        recs = [(at + 100, b"\x55" * 4), (2 * at - 20, across), (2 * at + 300, b"\x77"), (3 * at + 500, b"\x77"),
                (4 * at + 600, b"\x88"), (5 * at + 700, b"\x99")]
        self.write("p.veq", veq.veq3([(o, d, image[o:o + len(d)]) for o, d in recs], undo_flag=1))
        expected = bytearray(image)
        for o, d in recs:
            expected[o:o + len(d)] = d
        for n in (1, 2, 3):  # Mode 1, Form 1, Form 2: codes rebuilt; the sector without EDC and audio untouched
            sector = bytearray(expected[n * at:(n + 1) * at])
            expected[n * at:(n + 1) * at] = rawsector.fix_codes(sector, kinds[n])
        self.write("img.bin", image)
        rc, out, err = self.run_cli("apply", "--fix-codes", "img.bin", "p.veq")
        self.assertEqual(rc, 0, err)
        self.assertIn("Sector codes rebuilt: 3 sectors\n", err)
        self.assertEqual(self.read("img.bin"), bytes(expected))

        rc, _, err = self.run_cli("apply", "--undo", "--fix-codes", "img.bin", "p.veq")
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.read("img.bin"), image, "the undo puts the data back and the codes with it")

    def test_an_image_that_is_not_raw_is_refused_before_anything_is_written(self):
        veq = veq_fixture()
        self.write("p.veq", veq.veq1([(5, b"\1")]))
        self.write("img.bin", self.ORIGINAL)
        rc, _, err = self.run_cli("apply", "--fix-codes", "--backup", "u.veq", "img.bin", "p.veq")
        self.assertEqual(rc, 1)
        self.assertIn("--fix-codes needs a raw CD image (2352- or 2448-byte sectors)", err)
        self.assertEqual(self.read("img.bin"), self.ORIGINAL)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "u.veq")))

    def test_sectors_that_cannot_be_placed_are_refused_before_anything_is_written(self):
        # Codes rebuilt at a guessed stride would land in the data: an image whose
        # second sector lies 2400 bytes on, and a disc whose sheet says 2352-byte
        # sectors over a file of 2448-byte ones, are refused as a whole.
        veq = veq_fixture()
        self.write("p.veq", veq.veq1([(rawsector.SIZE + 500, b"changed")]))
        sectors = [bytes(rawsector.sector(rawsector.MODE1, 150 + n)) for n in range(4)]
        odd = b"".join(s + bytes(48) for s in sectors)
        sub = b"".join(s + bytes(range(96)) for s in sectors)
        self.write("odd.bin", odd)
        self.write("sub.bin", sub)
        self.write("sub.cue", b'FILE "sub.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n')
        for image, name, why in [
                ("odd.bin", "odd.bin", "odd.bin's second sector lies neither 2352 nor 2448 bytes after its first."),
                ("sub.cue", "sub.bin", "holds track 1's sectors 2448 bytes apart, but the cue sheet says 2352.")]:
            with self.subTest(image):
                before = self.read(name)
                rc, out, err = self.run_cli("apply", "--fix-codes", image, "p.veq")
                self.assertEqual((rc, out), (1, ""))
                self.assertTrue(err.startswith("--fix-codes needs a raw CD image (2352- or 2448-byte sectors): "), err)
                self.assertIn(why, err)
                self.assertIn("Nothing written.", err)
                self.assertEqual(self.read(name), before)

    def test_a_secure_scan_afterwards_lists_none_of_the_touched_sectors(self):
        scanner = clitest.sibling("recoda-cli")
        if scanner is None:
            self.skipTest("recoda-cli is not built")
        veq = veq_fixture()
        image = self.image([rawsector.MODE1] * 6)
        self.write("img.bin", image)
        self.write("p.veq", veq.veq1([(rawsector.SIZE * n + 300, b"changed") for n in range(6)]))
        rc, _, err = self.run_cli("apply", "--fix-codes", "img.bin", "p.veq")
        self.assertEqual(rc, 0, err)
        rc, out, err = self.run_cli("scan", "--secure", "img.bin", tool=scanner)
        self.assertEqual((rc, out), (0, ""), err)
