"""recoda-cli driven as a user would: detection, scans in each mode, rebuilds,
fix, and the refusals, on small raw images with planted bad sectors."""

import os
import re
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import clitest  # noqa: E402
import rawsector as raw  # noqa: E402


def planted_image():
    """Sectors 150-163, one of each case; returns the bytes and what each scan mode must list."""
    s = []
    s.append(raw.sector(raw.MODE1, 150))                    # 150 good
    b = raw.sector(raw.MODE1, 151); b[700] ^= 1; s.append(b)      # 151 data changed
    b = raw.sector(raw.MODE1, 152); b[2200] ^= 1; s.append(b)     # 152 P wrong only
    s.append(raw.sector(raw.FORM1, 153))                    # 153 good
    b = raw.sector(raw.FORM1, 154); b[40] ^= 2; s.append(b)       # 154 data changed
    b = raw.sector(raw.FORM1, 155); b[2300] ^= 2; s.append(b)     # 155 Q wrong only
    s.append(raw.sector(raw.FORM2, 156))                    # 156 good
    b = raw.sector(raw.FORM2, 157); b[900] ^= 4; s.append(b)      # 157 data changed
    b = raw.sector(raw.FORM2, 158, codes=False); b[2348:] = bytes(4); s.append(b)  # 158 no EDC
    s.append(raw.audio(159))                                # 159 audio
    b = raw.sector(raw.MODE1, 160, codes=False); b[15] = 0; s.append(b)      # 160 Mode 0
    b = raw.sector(raw.FORM1, 161, codes=False); b[21] ^= 1; s.append(b)     # 161 unequal subheaders
    b = raw.sector(raw.MODE1, 162); b[2065] ^= 0x10; s.append(b)  # 162 EDC wrong
    s.append(raw.sector(raw.FORM1, 163))                    # 163 good
    fast = ["151 Mode 1 sector found", "154 Mode 2 form 1 sector found", "162 Mode 1 sector found"]
    secure = ["151 Mode 1 sector found", "152 Mode 1 sector found", "154 Mode 2 form 1 sector found",
              "155 Mode 2 form 1 sector found", "162 Mode 1 sector found"]
    lists = {
        (): fast,
        ("--form2",): fast[:2] + ["157 Mode 2 form 2 sector found"] + fast[2:],
        ("--secure",): secure,
        ("--secure", "--form2"): secure[:4] + ["157 Mode 2 form 2 sector found"] + secure[4:],
    }
    return b"".join(s), lists


class Matches:
    """Equal to any text the pattern matches whole, so it can stand inside a tuple
    that assertEqual compares with a run's result."""

    def __init__(self, pattern):
        self.pattern = re.compile(pattern, re.S)

    def __eq__(self, other):
        return isinstance(other, str) and self.pattern.fullmatch(other) is not None

    def __repr__(self):
        return "Matches(%r)" % self.pattern.pattern


def open_error(name, reason=".+"):
    """The window's text, then the file as given and the system's reason (whose
    wording is the system's: Linux and Wine differ)."""
    return Matches(re.escape("Error opening file.\n  " + name + ": ") + reason + "\n")


class CliTest(clitest.CliTest):
    prefix = "recoda-cli-"

    def lines(self, out):
        return out.splitlines()


class Usage(CliTest):
    def test_help_and_version(self):
        rc, out, _ = self.run_cli("--help")
        self.assertEqual(rc, 0)
        # The synopsis is the one the READMEs and the help file give, word for word.
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
        synopsis = [line.strip() for line in out.splitlines() if line.startswith("  recoda-cli ")]
        with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
            readme = f.read().split("## recoda-cli", 1)[1]
        readme_synopsis = [line.strip() for line in readme.splitlines() if line.startswith("    recoda-cli ")]
        self.assertEqual(len(synopsis), 5)
        self.assertEqual(synopsis[:4], readme_synopsis[:4])
        with open(os.path.join(root, "dist", "README.txt.in"), encoding="utf-8") as f:
            windows_readme = f.read()
        with open(os.path.join(root, "recoda", "help", "commandline.html"), encoding="utf-8") as f:
            help_page = f.read()
        for line in synopsis[:4]:
            self.assertIn(line, windows_readme)
            self.assertIn(line, help_page)
        rc, out, _ = self.run_cli("--version")
        self.assertEqual((rc, out.startswith("recoda-cli ")), (0, True))

    def test_each_command_answers_help(self):
        for command in ("detect", "scan", "regen", "fix"):
            with self.subTest(command):
                rc, out, err = self.run_cli(command, "--help")
                self.assertEqual((rc, err), (0, ""))
                self.assertIn("Usage:", out)

    def test_mistakes_are_usage_errors(self):
        self.write("img.bin", raw.sector(raw.MODE1, 150))
        for args in [(), ("frobnicate",), ("scan",), ("scan", "--fast", "img.bin"), ("detect", "--secure", "img.bin"),
                     ("regen", "img.bin"), ("regen", "img.bin", "15x"), ("scan", "img.bin", "other.bin")]:
            with self.subTest(args):
                rc, out, err = self.run_cli(*args)
                self.assertEqual((rc, out), (2, ""))
                self.assertIn("Usage:", err)


class Detect(CliTest):
    def test_modes_of_the_first_sector(self):
        mode0 = raw.sector(raw.MODE1, 150)
        mode0[15] = 0
        cases = [
            ("m1.bin", raw.sector(raw.MODE1, 150), "Mode 1"),
            ("f1.img", raw.sector(raw.FORM1, 150), "Mode 2"),
            ("f2.bwi", raw.sector(raw.FORM2, 150) + raw.sector(raw.MODE1, 151), "Mode 2"),
            ("m0.bin", mode0, "unsupported"),
            ("audio.bin", raw.audio(150), "unsupported"),
            ("iso.iso", bytes(raw.sector(raw.MODE1, 150)[16:2064]), "unsupported"),
            ("short.bin", raw.SYNC + b"\0\0\0", "unsupported"),
        ]
        for name, data, want in cases:
            with self.subTest(name):
                self.write(name, data)
                self.assertEqual(self.run_cli("detect", name), (0, want + "\n", ""))

    def test_missing_file(self):
        self.assertEqual(self.run_cli("detect", "nothing.bin"), (1, "", open_error("nothing.bin")))


class Scan(CliTest):
    def test_each_mode_lists_its_sectors_in_order(self):
        data, lists = planted_image()
        self.write("img.bin", data + b"\xEE" * 2000)  # a partial last sector is never read
        for options, want in lists.items():
            with self.subTest(options):
                rc, out, err = self.run_cli("scan", *options, "img.bin")
                self.assertEqual((rc, err), (0, ""))
                self.assertEqual(self.lines(out), want)
        # Options may follow the image too.
        rc, out, _ = self.run_cli("scan", "img.bin", "--form2", "--secure")
        self.assertEqual(self.lines(out), lists[("--secure", "--form2")])

    def test_clean_image_lists_nothing(self):
        self.write("clean.bin", b"".join(raw.sector(k, 150 + i) for i, k in enumerate(
            [raw.MODE1, raw.FORM1, raw.FORM2, raw.MODE1])))
        self.assertEqual(self.run_cli("scan", "--secure", "--form2", "clean.bin"), (0, "", ""))

    def test_image_shorter_than_a_sector_lists_nothing(self):
        self.write("tiny.bin", bytes(raw.sector(raw.MODE1, 150, codes=False)[:100]))
        self.assertEqual(self.run_cli("scan", "--secure", "tiny.bin"), (0, "", ""))

    def test_refusals(self):
        self.write("audio.bin", raw.audio(150) + raw.sector(raw.MODE1, 151, codes=False))
        self.assertEqual(self.run_cli("scan", "audio.bin"),
                         (1, "", "This isn't a supported image format, I can't proceed.\n"))
        self.assertEqual(self.run_cli("scan", "--secure", "missing.bin"), (1, "", open_error("missing.bin")))


class Regen(CliTest):
    def test_rewrites_the_given_sectors_in_place(self):
        data, _ = planted_image()
        self.write("img.bin", data)
        rc, out, err = self.run_cli("regen", "img.bin", "151", "155", "157", "158", "159")
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual(self.lines(out), ["151 EDC/ECC succesfully regenerated",
                                           "155 EDC/ECC succesfully regenerated",
                                           "157 EDC succesfully regenerated",
                                           "158 EDC succesfully regenerated",
                                           "159 EDC/ECC succesfully regenerated"])
        after = self.read("img.bin")
        kinds = {151: raw.MODE1, 155: raw.FORM1, 157: raw.FORM2, 158: raw.FORM2}
        for n in range(150, 164):
            at = (n - 150) * raw.SIZE
            want = data[at:at + raw.SIZE]
            if n in kinds:
                want = bytes(raw.fix_codes(bytearray(want), kinds[n]))
            self.assertEqual(after[at:at + raw.SIZE], want, "sector %d" % n)

    def test_sectors_outside_the_image_are_not_written(self):
        data = raw.sector(raw.MODE1, 150, codes=False) + raw.sector(raw.MODE1, 151, codes=False) + b"\1" * 10
        self.write("img.bin", data)
        rc, out, _ = self.run_cli("regen", "img.bin", "149", "152", "151", "-3")
        self.assertEqual(rc, 1)
        self.assertEqual(self.lines(out), ["149 Sector outside the image, not regenerated",
                                           "152 Sector outside the image, not regenerated",
                                           "151 EDC/ECC succesfully regenerated",
                                           "-3 Sector outside the image, not regenerated"])
        after = self.read("img.bin")
        self.assertEqual(after[:raw.SIZE], data[:raw.SIZE])
        self.assertEqual(after[2 * raw.SIZE:], data[2 * raw.SIZE:])
        self.assertEqual(after[raw.SIZE:2 * raw.SIZE], bytes(raw.fix_codes(bytearray(data[raw.SIZE:2 * raw.SIZE]), raw.MODE1)))

    def test_missing_file(self):
        self.assertEqual(self.run_cli("regen", "missing.bin", "150"), (1, "", open_error("missing.bin")))


class Fix(CliTest):
    def test_scan_then_rebuild_then_nothing_left(self):
        data, lists = planted_image()
        self.write("img.bin", data)
        rc, out, err = self.run_cli("fix", "--secure", "--form2", "img.bin")
        self.assertEqual((rc, err), (0, ""))
        found = lists[("--secure", "--form2")]
        rebuilt = [line.split()[0] + (" EDC succesfully regenerated" if "form 2" in line
                                      else " EDC/ECC succesfully regenerated") for line in found]
        self.assertEqual(self.lines(out), found + rebuilt)
        self.assertEqual(self.run_cli("scan", "--secure", "--form2", "img.bin"), (0, "", ""))

    def test_fast_fix_leaves_what_only_a_secure_scan_sees(self):
        data, lists = planted_image()
        self.write("img.bin", data)
        rc, out, _ = self.run_cli("fix", "img.bin")
        self.assertEqual((rc, self.lines(out)[:3]), (0, lists[()]))
        rc, out, _ = self.run_cli("scan", "--secure", "img.bin")
        self.assertEqual(self.lines(out), ["152 Mode 1 sector found", "155 Mode 2 form 1 sector found"])

    def test_refusals_write_nothing(self):
        data = raw.audio(150) + raw.sector(raw.MODE1, 151, codes=False)
        self.write("audio.bin", data)
        self.assertEqual(self.run_cli("fix", "audio.bin"),
                         (1, "", "This isn't a supported image format, I can't proceed.\n"))
        self.assertEqual(self.read("audio.bin"), data)


def two_bad_sectors():
    """Mode 1 sectors 150-153 of which 151 and 153 have wrong codes."""
    s = [raw.sector(raw.MODE1, n) for n in range(150, 154)]
    s[1][700] ^= 1
    s[3][300] ^= 1
    return b"".join(s)


def regenerated(data, *numbers):
    """`data` with the Mode 1 codes of the given sectors put right."""
    out = bytearray(data)
    for n in numbers:
        at = (n - 150) * raw.SIZE
        out[at:at + raw.SIZE] = raw.fix_codes(bytearray(out[at:at + raw.SIZE]), raw.MODE1)
    return bytes(out)


FOUND = ["151 Mode 1 sector found", "153 Mode 1 sector found"]


class Faults(CliTest):
    def test_folder_and_empty_image(self):
        os.mkdir(os.path.join(self.dir, "folder.bin"))
        self.write("empty.bin", b"")
        unsupported = "This isn't a supported image format, I can't proceed.\n"
        cases = [
            (["detect", "folder.bin"], (1, "", open_error("folder.bin", "is a folder"))),
            (["scan", "folder.bin"], (1, "", open_error("folder.bin", "is a folder"))),
            (["regen", "folder.bin", "150"], (1, "", open_error("folder.bin", "is a folder"))),
            (["fix", "folder.bin"], (1, "", open_error("folder.bin", "is a folder"))),
            (["detect", "empty.bin"], (0, "unsupported\n", "")),
            (["scan", "empty.bin"], (1, "", unsupported)),
            (["regen", "empty.bin", "150"], (1, "150 Sector outside the image, not regenerated\n", "")),
            (["fix", "--secure", "empty.bin"], (1, "", unsupported)),
        ]
        for args, want in cases:
            with self.subTest(args):
                self.assertEqual(self.run_cli(*args), want)
        self.assertEqual(self.read("empty.bin"), b"", "nothing is written into an empty image")

    @unittest.skipUnless(hasattr(os, "geteuid"), "POSIX only")
    def test_locked_image_is_refused_untouched(self):
        import fcntl
        if clitest.LAUNCHER:
            self.skipTest("a lock held by a Linux process is not a Windows share lock")
        data = two_bad_sectors()
        self.write("img.bin", data)
        with open(os.path.join(self.dir, "img.bin"), "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
            for args in (["detect"], ["scan"], ["regen", "img.bin", "151"], ["fix"]):
                if len(args) == 1:
                    args.append("img.bin")
                with self.subTest(args):
                    self.assertEqual(self.run_cli(*args), (1, "", open_error("img.bin")))
        self.assertEqual(self.read("img.bin"), data)

    @unittest.skipUnless(clitest.can_mount(), "needs root to mount")
    def test_read_only_image_is_scanned_but_not_rewritten(self):
        src = os.path.join(self.dir, "src")
        os.mkdir(src)
        data = two_bad_sectors()
        with open(os.path.join(src, "img.bin"), "wb") as f:
            f.write(data)
        image = os.path.join("ro", "img.bin")
        ro = clitest.Mount(os.path.join(self.dir, "ro"), source=src)
        try:
            results = [self.run_cli("detect", image), self.run_cli("scan", image),
                       self.run_cli("regen", image, "151"), self.run_cli("fix", image)]
        finally:
            ro.close()
        self.assertEqual(results, [(0, "Mode 1\n", ""),
                                   (0, "\n".join(FOUND) + "\n", ""),
                                   (1, "", open_error(image)),
                                   (1, "\n".join(FOUND) + "\n", open_error(image))])
        with open(os.path.join(src, "img.bin"), "rb") as f:
            self.assertEqual(f.read(), data)

    @unittest.skipUnless(clitest.can_mount(), "needs root to mount")
    def test_full_disk_during_rebuild_is_a_write_error(self):
        # A rebuild writes whole sectors in place, so it needs new room only in a
        # sparse image: there sector 153 begins in a written page and ends in a
        # hole, which the full disk cannot give a page.
        data = two_bad_sectors()
        written = data[:8192]
        disk = clitest.Mount(os.path.join(self.dir, "small"), size_kib=64)
        try:
            path = os.path.join(self.dir, "small", "img.bin")
            with open(path, "wb") as f:
                f.write(written)
                f.truncate(len(data))
            with open(os.path.join(self.dir, "small", "filler"), "wb", buffering=0) as f:
                try:
                    while True:
                        f.write(b"\xFF" * 4096)
                except OSError:
                    pass
            image = os.path.join("small", "img.bin")
            fix = self.run_cli("fix", image)
            regen = self.run_cli("regen", image, "153", "151")
            with open(path, "rb") as f:
                after = f.read()
        finally:
            disk.close()
        before = written + bytes(len(data) - len(written))
        # The sector's line keeps its text; standard error names the image and why.
        self.assertEqual(fix[:2], (1, "\n".join(FOUND + ["151 EDC/ECC succesfully regenerated",
                                                         "153 Write error, sector not regenerated"]) + "\n"))
        self.assertEqual(regen[:2], (1, "153 Write error, sector not regenerated\n"
                                        "151 EDC/ECC succesfully regenerated\n"), "a failed sector stops no other")
        for err in (fix[2], regen[2]):
            lines = err.splitlines()
            self.assertEqual(len(lines), 2, err)
            self.assertEqual(lines[0], "Error writing file.")
            self.assertTrue(lines[1].startswith("  " + image + ": ") and len(lines[1]) > len(image) + 4, err)
        self.assertEqual(after, regenerated(before, 151))

    def test_a_write_the_system_could_not_keep_names_the_file(self):
        # fsync fails as it does when the disk loses the writes it had held back.
        env = clitest.shim_env(self.dir, "fsync_fails",
                               "#include <errno.h>\nint fsync(int fd) { (void)fd; errno = EIO; return -1; }\n")
        if env is None:
            self.skipTest("needs a C compiler and a native Linux build")
        self.write("img.bin", two_bad_sectors())
        self.write("disc.cue", b'FILE "img.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n')
        for image in ("img.bin", "disc.cue"):
            with self.subTest(image):
                p = subprocess.run([clitest.TOOL, "regen", image, "151"], cwd=self.dir, env=env,
                                   capture_output=True, timeout=60)
                self.assertEqual((p.returncode, p.stdout.decode(), p.stderr.decode()),
                                 (1, "151 EDC/ECC succesfully regenerated\n",
                                  "Error writing file.\n  img.bin: Input/output error\n"))

    def test_image_shortened_or_deleted_after_scanning(self):
        data = two_bad_sectors()
        self.write("img.bin", data)
        self.assertEqual(self.run_cli("scan", "img.bin"), (0, "\n".join(FOUND) + "\n", ""))
        cut = 2 * raw.SIZE + 1000  # part of sector 152 is left
        with open(os.path.join(self.dir, "img.bin"), "r+b") as f:
            f.truncate(cut)
        rc, out, err = self.run_cli("regen", "img.bin", "151", "153", "152")
        self.assertEqual((rc, err), (1, ""))
        self.assertEqual(self.lines(out), ["151 EDC/ECC succesfully regenerated",
                                           "153 Sector outside the image, not regenerated",
                                           "152 Sector outside the image, not regenerated"])
        self.assertEqual(self.read("img.bin"), regenerated(data, 151)[:cut], "the image does not grow back")

        os.remove(os.path.join(self.dir, "img.bin"))
        self.assertEqual(self.run_cli("regen", "img.bin", "151"), (1, "", open_error("img.bin")))
        self.assertEqual(os.listdir(self.dir), [], "no image is created")

    def test_non_ascii_paths_for_every_command(self):
        data = two_bad_sectors()
        fixed = "\n".join(["151 EDC/ECC succesfully regenerated", "153 EDC/ECC succesfully regenerated"]) + "\n"
        for name in ["obraz łączę 日本.bin", "ŻÓŁĆ ąęśń.img", "Ελληνικά Кириллица.bin", "עברית ﻉ 한국어.iso",
                     "gra 🎮 𝄞.bin"]:
            with self.subTest(name):
                self.write(name, data)
                self.assertEqual(self.run_cli("detect", name), (0, "Mode 1\n", ""))
                self.assertEqual(self.run_cli("scan", "--secure", name), (0, "\n".join(FOUND) + "\n", ""))
                self.assertEqual(self.run_cli("regen", name, "151"), (0, "151 EDC/ECC succesfully regenerated\n", ""))
                self.assertEqual(self.read(name), regenerated(data, 151))
                self.write(name, data)
                self.assertEqual(self.run_cli("fix", name), (0, "\n".join(FOUND) + "\n" + fixed, ""))
                self.assertEqual(self.read(name), regenerated(data, 151, 153))
                self.assertEqual(os.listdir(self.dir), [name], "the file of that name, no other")
                os.remove(os.path.join(self.dir, name))


class NotAFile(CliTest):
    @unittest.skipUnless(hasattr(os, "mkfifo"), "POSIX only")
    def test_named_pipe_is_refused_at_once(self):
        # Under Wine the pipe shows as a Windows pipe: the same refusal, in Windows words.
        os.mkfifo(os.path.join(self.dir, "pipe.bin"))
        self.write("disc.cue", b'FILE "pipe.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n')
        why = "not a regular file but a pipe" if clitest.LAUNCHER else re.escape("not a regular file but a named pipe (FIFO)")
        for args in (["detect", "pipe.bin"], ["scan", "pipe.bin"], ["regen", "pipe.bin", "150"], ["fix", "pipe.bin"],
                     ["scan", "disc.cue"]):
            with self.subTest(args):
                # No writer ever opens the pipe: a blocking open would hang until the timeout.
                self.assertEqual(self.run_cli(*args), (1, "", open_error("pipe.bin", why)))


class ForScripts(CliTest):
    def test_exit_code_tells_whether_anything_was_listed(self):
        self.write("bad.bin", two_bad_sectors())
        self.write("good.bin", b"".join(raw.sector(raw.MODE1, n) for n in range(150, 153)))
        cases = [
            (["scan", "--exit-code", "bad.bin"], (3, "\n".join(FOUND) + "\n", "")),
            (["scan", "bad.bin", "--exit-code", "--secure"], (3, "\n".join(FOUND) + "\n", "")),
            (["scan", "--exit-code", "good.bin"], (0, "", "")),
            (["scan", "bad.bin"], (0, "\n".join(FOUND) + "\n", "")),
            (["scan", "--exit-code", "missing.bin"], (1, "", open_error("missing.bin"))),
        ]
        for args, want in cases:
            with self.subTest(args):
                self.assertEqual(self.run_cli(*args), want)
        rc, _, err = self.run_cli("fix", "--exit-code", "bad.bin")
        self.assertEqual(rc, 2, "fix does not take --exit-code")
        self.assertEqual(self.read("bad.bin"), two_bad_sectors())


@unittest.skipUnless(hasattr(os, "openpty"), "POSIX only")
class OnATerminal(CliTest):
    """Standard error on a pseudo-terminal, standard output on a pipe, as in a
    shell that pipes the listing on."""

    def setUp(self):
        if clitest.LAUNCHER:
            self.skipTest("Wine's console is not the pseudo-terminal")
        super().setUp()

    def run_on_terminal(self, *args):
        return clitest.run_on_terminal(clitest.TOOL, args, self.dir)

    def test_progress_ends_at_100_and_a_summary_follows(self):
        many = b"".join(raw.sector(raw.MODE1, n) for n in range(150, 160)) * 300  # 3,000 sectors
        bad = bytearray(many)
        bad[5 * raw.SIZE + 100] ^= 1
        self.write("clean.bin", many)
        self.write("bad.bin", bytes(bad))
        for name, out_want, summary in [("clean.bin", "", "no sector needs new codes"),
                                        ("bad.bin", "155 Mode 1 sector found\n", "1 sector listed")]:
            for _ in range(3):
                with self.subTest(name):
                    rc, out, err = self.run_on_terminal("scan", name)
                    self.assertEqual((rc, out), (0, out_want))
                    lines = err.split("\n")
                    self.assertEqual(lines[-1], "", err)
                    self.assertEqual(lines[-2], summary)
                    last_frame = lines[-3].split("\r")[-1]
                    self.assertRegex(last_frame, r"^Scanning Mode 1 RAW CD image file\. 100% *$")


class Interrupted(CliTest):
    """A signal (Ctrl-C under Wine) stops a run between two sectors; it says how far
    it got and exits 130. Each image holds more bad sectors than a pipe's worth of
    lines, so the tool cannot finish before the test, which waits for a first line
    and then signals, reads on."""

    COUNT = 10000

    def bad_image(self):
        bad = raw.sector(raw.MODE1, 151)
        bad[700] ^= 1
        self.write("img.bin", bytes(bad) * self.COUNT)
        return bytes(bad), bytes(raw.fix_codes(bytearray(bad), raw.MODE1))

    def interrupt(self, args, after, sig):
        """Runs the tool until a line of standard output holds `after`, then sends `sig`."""
        p = subprocess.Popen(clitest.LAUNCHER + [clitest.TOOL] + args, cwd=self.dir,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            seen = b""
            while after.encode() not in seen:
                chunk = p.stdout.read1(1 << 16)
                if not chunk:
                    break
                seen += chunk
            p.send_signal(sig)
            if clitest.LAUNCHER:
                # Wine hands a SIGINT to the console handler on a thread of its own: give
                # it a moment while the tool waits on the full pipe, however busy the machine.
                time.sleep(0.5)
            out, err = p.communicate(timeout=120)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        return p.returncode, (seen + out).decode("utf-8"), err.decode("utf-8")

    def signals(self):
        # Wine turns SIGINT into a console Ctrl-C event; SIGTERM ends a Wine process outright.
        return [signal.SIGINT] if clitest.LAUNCHER else [signal.SIGINT, signal.SIGTERM]

    def test_scan_stops_with_an_incomplete_listing(self):
        bad, _ = self.bad_image()
        for command, sig in [(c, s) for c in ("scan", "fix") for s in self.signals()]:
            with self.subTest(command=command, signal=sig):
                rc, out, err = self.interrupt([command, "img.bin"], "found", sig)
                lines = self.lines(out)
                self.assertEqual(rc, 130, err)
                self.assertTrue(0 < len(lines) < self.COUNT, len(lines))
                self.assertEqual(lines, ["%d Mode 1 sector found" % (150 + i) for i in range(len(lines))])
                tail = "the listing is incomplete" if command == "scan" else "nothing was rewritten"
                self.assertEqual(err, "interrupted: {:,} of {:,} sectors scanned; {}\n".format(len(lines), self.COUNT, tail))
                self.assertEqual(self.read("img.bin"), bad * self.COUNT)

    def test_fix_stops_between_sectors_and_lists_each_one_written(self):
        bad, fixed = self.bad_image()
        for sig in self.signals():
            with self.subTest(signal=sig):
                self.write("img.bin", bad * self.COUNT)
                rc, out, err = self.interrupt(["fix", "img.bin"], "regenerated", sig)
                lines = self.lines(out)
                found, rebuilt = lines[:self.COUNT], lines[self.COUNT:]
                n = len(rebuilt)
                self.assertEqual(rc, 130, err)
                self.assertTrue(0 < n < self.COUNT, n)
                self.assertEqual(found, ["%d Mode 1 sector found" % (150 + i) for i in range(self.COUNT)])
                self.assertEqual(rebuilt, ["%d EDC/ECC succesfully regenerated" % (150 + i) for i in range(n)])
                self.assertEqual(err, "interrupted: {:,} of {:,} sectors rewritten; run the command again to "
                                      "rewrite the rest\n".format(n, self.COUNT))
                self.assertEqual(self.read("img.bin"), fixed * n + bad * (self.COUNT - n), "whole sectors, no more")


class AfterPatching(CliTest):
    """The kit's usual job: a patch changes user data, recoda-cli puts the codes right."""

    def test_scan_lists_what_a_patch_touched_and_fix_rewrites_it(self):
        patcher = os.path.join(os.path.dirname(clitest.TOOL), "mendora-cli" + (".exe" if clitest.TOOL.endswith(".exe") else ""))
        if not os.path.exists(patcher):
            self.skipTest("mendora-cli is not built")
        import veq_fixture as veq
        image = b"".join(raw.sector(raw.MODE1 if i % 3 else raw.FORM1, 150 + i) for i in range(12))
        self.write("game.bin", image)
        touched = [(152 - 150) * raw.SIZE + 100, (157 - 150) * raw.SIZE + 2000, (159 - 150) * raw.SIZE + 30]
        self.write("p.veq", veq.veq1([(at, b"PATCHED") for at in touched]))
        p = subprocess.run(clitest.LAUNCHER + [patcher, "apply", "game.bin", "p.veq"], cwd=self.dir, capture_output=True,
                           timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr)
        rc, out, _ = self.run_cli("scan", "game.bin")
        self.assertEqual(self.lines(out), ["152 Mode 1 sector found", "157 Mode 1 sector found",
                                           "159 Mode 2 form 1 sector found"])
        rc, out, _ = self.run_cli("fix", "game.bin")
        self.assertEqual(rc, 0)
        self.assertEqual(self.run_cli("scan", "--secure", "game.bin"), (0, "", ""))


SUB = raw.SUB_SIZE
UNSUPPORTED = "This isn't a supported image format, I can't proceed.\n"
SECOND_SECTOR = ("Its second sector's sync pattern is neither at byte 2352 nor at byte 2448, "
                 "so its sectors cannot be found.\n")


def mixed_mode2_image():
    """Mode 2 sectors, Form 1 and Form 2 mixed, some with stale codes; starts with Form 2."""
    s = [raw.sector(raw.FORM2, 150), raw.sector(raw.FORM1, 151)]
    b = raw.sector(raw.FORM1, 152); b[40] ^= 2; s.append(b)
    b = raw.sector(raw.FORM2, 153); b[900] ^= 4; s.append(b)
    b = raw.sector(raw.FORM1, 154); b[2300] ^= 2; s.append(b)
    s.append(raw.sector(raw.FORM2, 155))
    return b"".join(s)


class Subchannel(CliTest):
    """Images whose sectors each carry 96 bytes of subchannel data: the same
    sectors, numbers and results as at 2352 bytes, and the subchannel untouched."""

    def images(self):
        planted, _ = planted_image()
        return [("mode1", planted), ("mixed mode2", mixed_mode2_image())]

    def test_scan_fix_and_regen_match_the_same_sectors_at_2352(self):
        # A trailing part holding a whole stale 2352-byte sector but less than
        # 2448 bytes: not a sector of this image, never read.
        stale = raw.sector(raw.MODE1, 999, codes=False)
        for name, plain in self.images():
            with self.subTest(name):
                sub = raw.with_subchannel(plain)
                tail = bytes(stale) + b"\x5A" * (SUB - 1)
                self.write("plain.bin", plain)
                self.write("sub.img", sub + tail)
                for options in [(), ("--form2",), ("--secure",), ("--secure", "--form2")]:
                    want = self.run_cli("scan", *options, "plain.bin")
                    self.assertEqual(want[0], 0)
                    self.assertTrue(want[1], "the fixture has stale sectors for every mode")
                    self.assertEqual(self.run_cli("scan", *options, "sub.img"), want, options)
                fixed = self.run_cli("fix", "--secure", "--form2", "plain.bin")
                self.assertEqual(self.run_cli("fix", "--secure", "--form2", "sub.img"), fixed)
                self.assertEqual(self.read("sub.img"), raw.with_subchannel(self.read("plain.bin")) + tail)
                self.assertEqual(self.run_cli("scan", "--secure", "--form2", "sub.img"), (0, "", ""))

                # regen of given sectors, and numbers past the last whole sector
                self.write("plain.bin", plain)
                self.write("sub.img", sub + tail)
                count = len(plain) // raw.SIZE
                numbers = ["152", "151", str(150 + count), "153"]
                rc, out, err = self.run_cli("regen", "sub.img", *numbers)
                self.assertEqual((rc, out, err), self.run_cli("regen", "plain.bin", *numbers))
                self.assertIn("%d Sector outside the image, not regenerated" % (150 + count), out)
                self.assertEqual(self.read("sub.img"), raw.with_subchannel(self.read("plain.bin")) + tail)

    def test_sector_numbers_where_the_two_strides_meet(self):
        # 49 x 2448 = 51 x 2352: at the wrong stride the scan finds a sync only
        # there and would call sector 395 (file sector 245) number 405.
        blank = bytearray(raw.SIZE)
        sectors = [raw.sector(raw.MODE1, 150), raw.sector(raw.MODE1, 151)] + [blank] * 243
        bad = raw.sector(raw.MODE1, 395); bad[800] ^= 8
        sectors += [bad, raw.sector(raw.MODE1, 396)]
        data = raw.with_subchannel(b"".join(sectors))
        self.write("trap.img", data)
        self.assertEqual(self.run_cli("scan", "trap.img"), (0, "395 Mode 1 sector found\n", ""))
        self.assertEqual(self.run_cli("fix", "trap.img"),
                         (0, "395 Mode 1 sector found\n395 EDC/ECC succesfully regenerated\n", ""))
        at = 245 * raw.SUB_STRIDE
        after = self.read("trap.img")
        self.assertEqual(after[at:at + raw.SIZE], bytes(raw.fix_codes(bytearray(bad), raw.MODE1)))
        self.assertEqual(after[:at] + after[at + raw.SIZE:], data[:at] + data[at + raw.SIZE:])

    def test_an_image_whose_second_sector_lies_elsewhere_is_refused(self):
        # Sectors 2400 bytes apart: neither layout. Nothing is scanned or written.
        data = b"".join(bytes(raw.sector(raw.MODE1, 150 + i, codes=i != 1)) + b"\x11" * 48 for i in range(3))
        self.write("odd.img", data)
        refused = (1, "", UNSUPPORTED + SECOND_SECTOR)
        for args in (["scan", "odd.img"], ["scan", "--secure", "--form2", "odd.img"], ["fix", "odd.img"],
                     ["regen", "odd.img", "150", "151"]):
            with self.subTest(args):
                self.assertEqual(self.run_cli(*args), refused)
        self.assertEqual(self.run_cli("detect", "odd.img"), (0, "unsupported\n", SECOND_SECTOR))
        self.assertEqual(self.read("odd.img"), data)
        # Too short for a second sector: one 2352-byte sector whatever follows it,
        # scanned as before.
        bad = raw.sector(raw.MODE1, 150); bad[700] ^= 1
        for name, tail in [("bare", b""), ("subchannel", b"\x22" * SUB), ("part", b"\x33" * 2000)]:
            with self.subTest(name):
                self.write("one.img", bytes(bad) + tail)
                self.assertEqual(self.run_cli("scan", "one.img"), (0, "150 Mode 1 sector found\n", ""))

    def test_fix_codes_after_a_patch_follows_the_sector_size(self):
        patcher = os.path.join(os.path.dirname(clitest.TOOL), "mendora-cli" + (".exe" if clitest.TOOL.endswith(".exe") else ""))
        if not os.path.exists(patcher):
            self.skipTest("mendora-cli is not built")
        import veq_fixture as veq
        stale = raw.sector(raw.FORM1, 156); stale[300] ^= 1
        plain = b"".join(raw.sector(raw.FORM1 if i % 2 else raw.MODE1, 150 + i) for i in range(6)) + stale
        image = raw.with_subchannel(plain)
        self.write("game.img", image)
        st = raw.SUB_STRIDE
        writes = [(2 * st + 100, b"PATCHED"),             # into sector 152's data
                  (4 * st + 2300, b"ACROSS"),             # into 154's Q parity
                  (6 * st + raw.SIZE + 10, b"SUBCODE")]   # only into 156's subchannel
        self.write("p.veq", veq.veq1(writes))
        p = subprocess.run(clitest.LAUNCHER + [patcher, "apply", "--fix-codes", "game.img", "p.veq"], cwd=self.dir,
                           capture_output=True, timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr)
        # Only the stale sector no write fell in is left to list.
        self.assertEqual(self.run_cli("scan", "--secure", "game.img"), (0, "156 Mode 2 form 1 sector found\n", ""))
        want = bytearray(image)
        for at, text in writes:
            want[at:at + len(text)] = text
        for n, kind in ((152, raw.MODE1), (154, raw.MODE1)):
            at = (n - 150) * st
            want[at:at + raw.SIZE] = raw.fix_codes(bytearray(want[at:at + raw.SIZE]), kind)
        self.assertEqual(self.read("game.img"), bytes(want))


if __name__ == "__main__":
    clitest.main()
