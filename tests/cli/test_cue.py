"""recoda-cli on discs kept as a cue sheet and .bin files: data tracks checked in
the mode their TRACK line gives, audio skipped, numbers across the files, regen
back to the right file, and the refusals with line numbers and file names."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clitest  # noqa: E402
import rawsector as raw  # noqa: E402


def bad(kind, n, at=700):
    s = raw.sector(kind, n)
    s[at] ^= 1
    return bytes(s)


def audio(count, seed):
    # Audio that happens to look like a Mode 1 sector with a wrong EDC: skipped all the same.
    fake = bad(raw.MODE1, 300)
    return fake + b"".join(bytes(raw.audio(seed + i)) for i in range(count - 1))


def fixed(data, kind):
    return bytes(raw.fix_codes(bytearray(data), kind))


class Cue(clitest.CliTest):
    prefix = "recoda-cue-"

    def one_file_disc(self):
        """One file: a Mode 1 track of 10 sectors (152 and 158 bad), then an audio track
        with a two-sector gap of its own. CR LF lines, quoted name with a blank, REM and
        commands this tool has no use for."""
        data = [raw.sector(raw.MODE1, 150 + i) for i in range(10)]
        data[2], data[8] = bytearray(bad(raw.MODE1, 152)), bytearray(bad(raw.MODE1, 158, 30))
        image = b"".join(bytes(s) for s in data) + audio(7, 1)
        self.write("one file.bin", image)
        self.write("one.cue", b"\r\n".join([
            b'REM GENRE "Game"', b"CATALOG 0000000000000", b'FILE "one file.bin" BINARY',
            b"  TRACK 01 MODE1/2352", b"    FLAGS DCP", b"    INDEX 01 00:00:00",
            b"  TRACK 02 AUDIO", b"    SOMETHINGNEW 1 2 3", b"    INDEX 00 00:00:10", b"    INDEX 01 00:00:12", b""]))
        return image

    def three_file_disc(self):
        """In disc/: data.bin (a Mode 2 track: 153 a bad Form 1 sector, 154 a bad Mode 1
        sector that a Mode 2 track does not hold), then two audio files; bare names, LF."""
        os.mkdir(os.path.join(self.dir, "disc"))
        data = [raw.sector(raw.FORM1, 150 + i) for i in range(6)]
        data[3] = bytearray(bad(raw.FORM1, 153, 40))
        data[4] = bytearray(bad(raw.MODE1, 154))
        files = {"data.bin": b"".join(bytes(s) for s in data), "audio1.bin": audio(4, 10), "audio2.bin": audio(3, 20)}
        for name, content in files.items():
            self.write(os.path.join("disc", name), content)
        self.write(os.path.join("disc", "three.cue"), b"\n".join([
            b"FILE data.bin BINARY", b"  TRACK 01 MODE2/2352", b"    INDEX 01 00:00:00",
            b"FILE audio1.bin BINARY", b"  TRACK 02 AUDIO", b"    PREGAP 00:02:00", b"    INDEX 01 00:00:00",
            b"FILE audio2.bin BINARY", b"  TRACK 03 AUDIO", b"    INDEX 01 00:00:00", b"    POSTGAP 00:02:00", b""]))
        return files

    def test_detect_names_each_track(self):
        self.one_file_disc()
        self.three_file_disc()
        self.assertEqual(self.run_cli("detect", "one.cue"), (0, "Track 1 MODE1/2352: Mode 1\nTrack 2 AUDIO: audio\n", ""))
        self.assertEqual(self.run_cli("detect", "disc/three.cue"),
                         (0, "Track 1 MODE2/2352: Mode 2\nTrack 2 AUDIO: audio\nTrack 3 AUDIO: audio\n", ""))

    def test_one_file_scan_fix_and_nothing_left(self):
        image = self.one_file_disc()
        found = "152 Mode 1 sector found\n158 Mode 1 sector found\n"
        self.assertEqual(self.run_cli("scan", "--secure", "one.cue"), (0, found, ""))
        self.assertEqual(self.run_cli("scan", "--exit-code", "one.cue"), (3, found, ""))
        rc, out, err = self.run_cli("fix", "one.cue")
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual(out, found + "152 EDC/ECC succesfully regenerated\n158 EDC/ECC succesfully regenerated\n")
        self.assertEqual(self.run_cli("scan", "--secure", "one.cue"), (0, "", ""))
        after = self.read("one file.bin")
        want = bytearray(image)
        for n in (152, 158):
            at = (n - 150) * raw.SIZE
            want[at:at + raw.SIZE] = fixed(image[at:at + raw.SIZE], raw.MODE1)
        self.assertEqual(after, bytes(want), "the audio track and the good sectors are untouched")

    def test_three_files_number_on_and_regen_finds_the_file(self):
        files = self.three_file_disc()
        cue = "disc/three.cue"
        self.assertEqual(self.run_cli("scan", cue), (0, "153 Mode 2 form 1 sector found\n", ""))
        # Disc numbers: data.bin 150-155, audio1.bin 156-159, audio2.bin 160-162.
        rc, out, _ = self.run_cli("regen", cue, "153", "157", "163", "149")
        self.assertEqual(rc, 1)
        self.assertEqual(out.splitlines(), ["153 EDC/ECC succesfully regenerated",
                                            "157 No codes in this track, sector not regenerated",
                                            "163 Sector outside the image, not regenerated",
                                            "149 Sector outside the image, not regenerated"])
        data = files["data.bin"]
        at = 3 * raw.SIZE
        self.assertEqual(self.read("disc/data.bin"), data[:at] + fixed(data[at:at + raw.SIZE], raw.FORM1) + data[at + raw.SIZE:])
        for name in ("audio1.bin", "audio2.bin"):
            self.assertEqual(self.read(os.path.join("disc", name)), files[name])
        self.assertEqual(self.run_cli("scan", "--secure", cue), (0, "", ""))

    def test_cooked_track_has_no_codes_to_check(self):
        # Three 2048-byte sectors (150-152), then a raw track in the same file whose
        # second sector (154) is bad: its offset counts the cooked track's size.
        raw_track = [raw.sector(raw.MODE1, 153 + i) for i in range(3)]
        raw_track[1] = bytearray(bad(raw.MODE1, 154))
        self.write("mixed.bin", bytes(3 * 2048) + b"".join(bytes(s) for s in raw_track))
        self.write("c.cue", b'FILE "mixed.bin" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n'
                            b"TRACK 02 MODE1/2352\nINDEX 01 00:00:03\n")
        note = "track 1 (MODE1/2048) holds user data only: it has no codes to check\n"
        self.assertEqual(self.run_cli("scan", "c.cue"), (0, "154 Mode 1 sector found\n", note))
        self.assertEqual(self.run_cli("regen", "c.cue", "151", "154"),
                         (1, "151 No codes in this track, sector not regenerated\n"
                             "154 EDC/ECC succesfully regenerated\n", ""))
        self.assertEqual(self.run_cli("scan", "--secure", "c.cue"), (0, "", note))

    def test_a_sheet_with_no_track_to_check_is_refused(self):
        # Stale Mode 1 sectors behind AUDIO or MODE1/2048 tracks: nothing would be
        # checked, so neither scan nor fix may end as if the disc were clean.
        self.write("d.bin", b"".join(bad(raw.MODE1, 150 + i) for i in range(4)))
        cooked = "track 1 (MODE1/2048) holds user data only: it has no codes to check\n"
        for name, track, note in [("audio.cue", b"AUDIO", ""), ("cooked.cue", b"MODE1/2048", cooked)]:
            self.write(name, b'FILE "d.bin" BINARY\n  TRACK 01 ' + track + b"\n    INDEX 01 00:00:00\n")
            for command in ("scan", "fix"):
                with self.subTest(name=name, command=command):
                    self.assertEqual(self.run_cli(command, name), (
                        1, "", note + "This isn't a supported image format, I can't proceed.\n  " + name +
                        ": no track of the sheet has codes to check (every track is audio or user data only)\n"))
        self.assertEqual(self.read("d.bin"), b"".join(bad(raw.MODE1, 150 + i) for i in range(4)))

    def test_a_sheet_and_a_file_of_another_stride_are_refused_naming_both(self):
        # 2448-byte records (96 subchannel bytes after each sector) under a
        # MODE1/2352 track: read at 2352 the stale sector would never be found.
        sectors = [raw.sector(raw.MODE1, 150 + i) for i in range(4)]
        sectors[2] = bytearray(bad(raw.MODE1, 152))
        data = b"".join(bytes(s) + bytes(range(96)) for s in sectors)
        self.write("sub.bin", data)
        self.write("sub.cue", b'FILE "sub.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n')
        refusal = ("This isn't a supported image format, I can't proceed.\n  sub.cue:2: track 1 has 2352-byte "
                   "sectors in the sheet, but sub.bin holds them 2448 bytes apart\n")
        for args in (["scan", "sub.cue"], ["fix", "sub.cue"], ["regen", "sub.cue", "152"]):
            with self.subTest(args=args):
                self.assertEqual(self.run_cli(*args), (1, "", refusal))
        self.assertEqual(self.read("sub.bin"), data)
        self.assertEqual(self.run_cli("scan", "sub.bin"), (0, "152 Mode 1 sector found\n", ""))

    def test_a_file_named_twice_is_one_file(self):
        """Some sheets name a file again for a later track, one FILE line per track as
        some rippers write them: the tracks still lie in that one file where their INDEX
        lines say, and every command answers as for the sheet that names it once."""
        image = self.one_file_disc()
        # Disc numbers: track 1 150-154, track 2 155-159 (158 bad), track 3 160-166,
        # whose first sector looks like a bad Mode 1 sector.
        once = [b'FILE "one file.bin" BINARY', b"TRACK 01 MODE1/2352", b"INDEX 01 00:00:00",
                b"TRACK 02 MODE1/2352", b"INDEX 01 00:00:05",
                b"TRACK 03 AUDIO", b"INDEX 00 00:00:10", b"INDEX 01 00:00:12"]
        # FILE lines put before the line of that index in `once`.
        again = b'FILE "one file.bin" BINARY'
        cases = {
            "the data tracks in two FILE lines": {3: again},
            "the audio under another name of the file": {5: b'FILE "./one file.bin" BINARY'},
            "one FILE line per track": {3: again, 5: again},
        }

        def outcome(cue):
            self.write("one file.bin", image)
            said = [self.run_cli("detect", cue), self.run_cli("scan", "--secure", cue),
                    self.run_cli("regen", cue, "158", "160", "167")]
            self.write("one file.bin", image)
            said.append(self.run_cli("fix", cue))
            return said, self.read("one file.bin")

        self.write("once.cue", b"\n".join(once))
        want = outcome("once.cue")
        fixed_image = bytearray(image)
        for n in (152, 158):
            at = (n - 150) * raw.SIZE
            fixed_image[at:at + raw.SIZE] = fixed(image[at:at + raw.SIZE], raw.MODE1)
        self.assertEqual(want[0][3], (0, "152 Mode 1 sector found\n158 Mode 1 sector found\n"
                                         "152 EDC/ECC succesfully regenerated\n158 EDC/ECC succesfully regenerated\n", ""))
        self.assertEqual(want[1], bytes(fixed_image))
        for name, extra in cases.items():
            with self.subTest(name):
                lines = []
                for i, line in enumerate(once):
                    lines += [extra[i], line] if i in extra else [line]
                self.write("twice.cue", b"\n".join(lines))
                said, after = outcome("twice.cue")
                self.assertEqual(said, want[0])
                self.assertTrue(after == want[1], "the image ends as with the sheet that names it once")

    def test_malformed_sheets_name_the_line(self):
        self.write("a.bin", bytes(raw.sector(raw.MODE1, 150)))
        cases = [
            (b'FILE "a.bin" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:99:00\n', 3, "INDEX needs"),
            (b'FILE "a.bin" FLAC\n', 1, "unknown file type FLAC"),
            (b"REM x\r\nTRACK 01 AUDIO\r\n", 2, "TRACK before any FILE"),
            (b'FILE "a.bin BINARY\n', 1, "quote"),
            (b'FILE "a.bin" BINARY\nTRACK 01 MODE9/2352\n', 2, "unknown track type"),
            (b'FILE "a.bin" BINARY\nTRACK 01 MODE1/2352\nINDEX 00 00:00:00\n', 2, "no INDEX 01"),
            (b"REM nothing here\n", 1, "no FILE"),
        ]
        for text, line, why in cases:
            with self.subTest(text):
                self.write("bad.cue", text)
                for command in (["scan"], ["detect"], ["regen", "bad.cue", "150"]):
                    args = command + ([] if len(command) > 1 else ["bad.cue"])
                    rc, out, err = self.run_cli(*args)
                    self.assertEqual((rc, out), (1, ""))
                    self.assertRegex(err, "^Error in the cue sheet\\.\n  bad\\.cue:%d: .*%s" % (line, re.escape(why)))
        self.assertEqual(self.read("a.bin"), bytes(raw.sector(raw.MODE1, 150)))

    def test_missing_file_is_named_beside_the_sheet(self):
        self.three_file_disc()
        os.remove(os.path.join(self.dir, "disc", "audio2.bin"))
        for args in (["scan", "disc/three.cue"], ["fix", "disc/three.cue"], ["detect", "disc/three.cue"]):
            with self.subTest(args):
                rc, out, err = self.run_cli(*args)
                self.assertEqual((rc, out), (1, ""))
                self.assertRegex(err, "^Error opening file\\.\n  disc/audio2\\.bin: .+\n$")
        rc, _, err = self.run_cli("scan", "nothing.cue")
        self.assertEqual(rc, 1)
        self.assertRegex(err, "^Error opening file\\.\n  nothing\\.cue: .+\n$")


if __name__ == "__main__":
    clitest.main()
