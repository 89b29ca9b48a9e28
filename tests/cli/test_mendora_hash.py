"""mendora-cli hash: the checksums of files and tracks against Python's hashlib and
zlib, the checksum files that md5sum and sha1sum read, and the matching against
dump lists, good and bad."""

import hashlib
import os
import random
import shutil
import signal
import subprocess
import sys
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clitest  # noqa: E402

SECTOR = 2352


def pseudo_random(size, seed):
    return random.Random(seed).randbytes(size)


def sums(data):
    return (len(data), "%08x" % zlib.crc32(data), hashlib.md5(data).hexdigest(), hashlib.sha1(data).hexdigest())


def listing(data, name):
    size, crc, md5, sha1 = sums(data)
    return f"{size:>15,}  {crc}  {md5}  {sha1}  {name}"


# A merged disc: track 1 of 10 sectors, then tracks 2 and 3 with INDEX 00 pregaps
# of 2 and 3 sectors, and a few bytes past the last whole sector.
MERGED = pseudo_random(24 * SECTOR + 5, 1)
MERGED_CUE = (b"FILE \"merged disc.bin\" BINARY\r\n"
              b"  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n"
              b"  TRACK 02 AUDIO\r\n    INDEX 00 00:00:10\r\n    INDEX 01 00:00:12\r\n"
              b"  TRACK 03 AUDIO\r\n    INDEX 00 00:00:17\r\n    INDEX 01 00:00:20\r\n")
TRACKS = [MERGED[:10 * SECTOR], MERGED[10 * SECTOR:17 * SECTOR], MERGED[17 * SECTOR:]]


def rom(name, data, **overrides):
    size, crc, md5, sha1 = sums(data)
    attrs = dict(name=name, size=str(size), crc=crc.upper(), md5=md5, sha1=sha1)
    attrs.update(overrides)
    return "<rom " + " ".join(f'{k}="{v}"' for k, v in attrs.items() if v is not None) + "/>"


def datafile(games):
    """A list as preservation groups publish them: a DOCTYPE naming an external DTD
    (which must never be fetched), a header, then (game name, roms) entries."""
    out = ['<?xml version="1.0"?>',
           '<!DOCTYPE datafile PUBLIC "-//Logiqx//DTD ROM Management Datafile//EN" '
           '"http://www.logiqx.com/Dats/datafile.dtd">',
           "<datafile>", "  <header><name>Test</name></header>"]
    for name, roms in games:
        out.append(f'  <game name="{name}">')
        out.append(f"    <description>{name}</description>")
        out += ["    " + r for r in roms]
        out.append("  </game>")
    out.append("</datafile>")
    return ("\n".join(out) + "\n").encode()


class HashListing(clitest.CliTest):
    prefix = "mendora-hash-"

    def test_every_file_and_track_against_hashlib_and_zlib(self):
        plain = pseudo_random(3 * 1024 * 1024 + 17, 2)
        self.write("plain.iso", plain)
        self.write("merged disc.bin", MERGED)
        self.write("merged disc.cue", MERGED_CUE)
        data, audio = pseudo_random(4 * SECTOR, 3), pseudo_random(3 * SECTOR, 4)
        self.write("data.bin", data)
        self.write("audio.bin", audio)
        split_cue = (b"FILE data.bin BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                     b"FILE audio.bin BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:00:02\n")
        self.write("split.cue", split_cue)
        code, out, err = self.run_cli("hash", "plain.iso", "merged disc.cue", "split.cue")
        self.assertEqual(code, 0, err)
        self.assertEqual(err, "")
        expected = [listing(plain, "plain.iso"),
                    listing(MERGED_CUE, "merged disc.cue"), listing(MERGED, "merged disc.bin")]
        expected += [listing(t, f"merged disc.bin [track 0{i + 1}]") for i, t in enumerate(TRACKS)]
        # A sheet whose files each hold one track has no track lines.
        expected += [listing(split_cue, "split.cue"), listing(data, "data.bin"), listing(audio, "audio.bin")]
        self.assertEqual(out.splitlines(), expected)

    def test_sum_files_that_md5sum_sha1sum_and_sfv_readers_check(self):
        self.write("merged disc.bin", MERGED)
        self.write("merged disc.cue", MERGED_CUE)
        # A backslash in a name is escaped as md5sum escapes it (on Windows it parts folders).
        odd = [] if clitest.LAUNCHER else [self.write("back\\slash.iso", b"abc")]
        for kind, tool, algo in (("md5", "md5sum", hashlib.md5), ("sha1", "sha1sum", hashlib.sha1)):
            with self.subTest(kind):
                code, out, err = self.run_cli("hash", "--sum", kind, "merged disc.cue", *odd)
                self.assertEqual(code, 0, err)
                self.assertEqual(out.splitlines(), [
                    algo(MERGED_CUE).hexdigest() + "  merged disc.cue",
                    algo(MERGED).hexdigest() + "  merged disc.bin"] +
                    ["\\" + algo(b"abc").hexdigest() + "  back\\\\slash.iso" for _ in odd])
                if shutil.which(tool):
                    self.write("sums", out.encode())
                    check = subprocess.run([tool, "--strict", "-c", "sums"], cwd=self.dir, capture_output=True)
                    self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        code, out, err = self.run_cli("hash", "--sum", "crc32", "merged disc.cue")
        self.assertEqual(code, 0, err)
        self.assertEqual(out.splitlines(), ["merged disc.cue %08x" % zlib.crc32(MERGED_CUE),
                                            "merged disc.bin %08x" % zlib.crc32(MERGED)])

    def test_files_that_cannot_be_read_are_named(self):
        self.write("ok.iso", b"abc")
        self.write("gone.cue", b"FILE missing.bin BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n")
        self.write("bad.cue", b"FILE x.bin BINARY\n  TRACK 01 MODE1/2352\n")
        os.mkdir(os.path.join(self.dir, "folder.iso"))
        cases = [("missing.iso", "missing.iso"), ("gone.cue", "missing.bin"), ("bad.cue", "bad.cue:"),
                 ("folder.iso", "folder.iso")]
        for image, named in cases:
            with self.subTest(image):
                code, out, err = self.run_cli("hash", image, "ok.iso")
                self.assertEqual(code, 1)
                self.assertIn(named, err)
                # The other images are hashed all the same.
                self.assertEqual(out.splitlines(), [listing(b"abc", "ok.iso")])

    def test_usage_errors(self):
        self.write("a.iso", b"abc")
        for args in (["hash"], ["hash", "--sum", "crc64", "a.iso"], ["hash", "--dat"],
                     ["hash", "--sum", "md5", "--dat", "x.dat", "a.iso"], ["hash", "--bogus", "a.iso"]):
            with self.subTest(args):
                code, _, err = self.run_cli(*args)
                self.assertEqual(code, 2, err)
                self.assertIn("Usage:", err)

    @unittest.skipIf(sys.platform != "linux", "signals and a terminal natively")
    def test_progress_on_a_terminal_and_an_interrupt_exits_130(self):
        if clitest.LAUNCHER:
            self.skipTest("natively only")
        big = os.path.join(self.dir, "big.iso")
        with open(big, "wb") as f:
            f.truncate(3 << 30)  # sparse: reads cost no disk, the hashing takes seconds
        p = subprocess.Popen([clitest.TOOL, "hash", "big.iso"], cwd=self.dir, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        time.sleep(0.5)
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=60)
        self.assertEqual(p.returncode, 130, err)
        self.assertEqual(out, b"")
        self.assertIn(b"interrupted", err)

        with open(big, "wb") as f:
            f.truncate(600 << 20)
        code, out, err = clitest.run_on_terminal(clitest.TOOL, ["hash", "big.iso"], self.dir)
        self.assertEqual(code, 0, err)
        self.assertIn("Hashing big.iso", err)
        self.assertRegex(err, r"Hashing big.iso [1-9][0-9]?%")
        # The line is taken away once the file is read, before its listing line.
        self.assertTrue(err.endswith("\r"), err[-40:])


class HashDumpLists(clitest.CliTest):
    prefix = "mendora-hash-dat-"

    def setUp(self):
        super().setUp()
        self.write("merged disc.bin", MERGED)
        self.write("merged disc.cue", MERGED_CUE)

    def per_track_list(self, name="Gra (Europe)"):
        roms = [rom(f"{name} (Track {i + 1}).bin", t) for i, t in enumerate(TRACKS)]
        roms.append(rom(f"{name}.cue", b"a per-track sheet"))
        return datafile([("Other", [rom("other.bin", b"xyz")]), (name, roms)])

    def test_a_merged_disc_matches_a_per_track_list(self):
        self.write("tracks.dat", self.per_track_list())
        code, out, err = self.run_cli("hash", "--dat", "tracks.dat", "merged disc.cue")
        self.assertEqual(code, 0, err)
        lines = out.splitlines()
        self.assertEqual(lines[0], listing(MERGED_CUE, "merged disc.cue"))
        self.assertEqual(lines[1], "    no entry of the lists has this file")
        self.assertEqual(lines[2], listing(MERGED, "merged disc.bin"))
        self.assertEqual(lines[3], "    no entry of the lists has this file")
        for i in range(3):
            self.assertEqual(lines[4 + 2 * i], listing(TRACKS[i], f"merged disc.bin [track 0{i + 1}]"))
            self.assertEqual(lines[5 + 2 * i], f'    in "Gra (Europe)": "Gra (Europe) (Track {i + 1}).bin"')
        self.assertEqual(lines[10], 'merged disc.cue: every file is in the lists: "Gra (Europe)"')

    def test_whole_files_lists_given_twice_and_what_is_in_none(self):
        self.write("plain.iso", b"plain image")
        self.write("a.dat", datafile([("Plain", [rom("plain.iso", b"plain image")])]))
        # The second list gives a merged image of its disc.
        self.write("b.dat", datafile([("Merged", [rom("merged.bin", MERGED)])]))
        code, out, err = self.run_cli("hash", "--dat", "a.dat", "--dat", "b.dat", "plain.iso", "merged disc.cue")
        self.assertEqual(code, 0, err)
        self.assertIn('    in "Plain": "plain.iso" (a.dat)', out.splitlines())
        self.assertIn('    in "Merged": "merged.bin" (b.dat)', out.splitlines())
        self.assertIn('plain.iso: every file is in the lists: "Plain"', out.splitlines())
        self.assertIn('merged disc.cue: every file is in the lists: "Merged"', out.splitlines())

        # A file of the same size whose SHA-1 differs; an entry whose MD5 disagrees.
        self.write("other.iso", b"plain imagf")
        wrong_md5 = datafile([("Plain", [rom("plain.iso", b"plain image", md5="0" * 32)])])
        self.write("wrong.dat", wrong_md5)
        for dat, image in (("a.dat", "other.iso"), ("wrong.dat", "plain.iso")):
            with self.subTest(dat):
                code, out, err = self.run_cli("hash", "--dat", dat, image)
                self.assertEqual(code, 3, err)
                self.assertIn("    no entry of the lists has this file", out.splitlines())
                self.assertIn(f"{image}: not every file is in the lists", out.splitlines())

    def test_bad_lists_are_refused_with_their_file_and_line(self):
        self.write("plain.iso", b"abc")
        bomb = (b'<?xml version="1.0"?>\n<!DOCTYPE lolz [\n <!ENTITY lol "lol">\n'
                b' <!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">\n]>\n'
                b'<datafile><game name="&lol2;"/></datafile>\n')
        cases = [
            ("not xml", b"FILE a.bin BINARY\n", "notxml.dat:1:"),
            ("truncated", datafile([("G", [rom("a", b"abc")])])[:-30], "truncated.dat:"),
            ("entity bomb", bomb, "bomb.dat:3: entity declarations are refused"),
            ("no size", datafile([("G", [rom("a", b"abc", size=None)])]), "nosize.dat:7: a rom without a size (a)"),
            ("not hex", datafile([("G", [rom("a", b"abc", crc="12345XYZ")])]), "nothex.dat:7: a rom's crc"),
        ]
        for what, text, message in cases:
            with self.subTest(what):
                name = message.split(":")[0]
                self.write(name, text)
                code, out, err = self.run_cli("hash", "--dat", name, "plain.iso")
                self.assertEqual(code, 1, err)
                self.assertEqual(out, "")
                self.assertIn(message, err)
        code, out, err = self.run_cli("hash", "--dat", "missing.dat", "plain.iso")
        self.assertEqual(code, 1)
        self.assertIn("missing.dat", err)


if __name__ == "__main__":
    clitest.main()
