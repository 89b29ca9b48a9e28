"""mendora-cli driven as a user would: listing, applying, undoing, refusing."""

import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import clitest  # noqa: E402
import veq_fixture as veq  # noqa: E402
# create, check, --backup and --fix-codes: kept in their own file, run with these tests.
from test_mendora_create import Backup, Check, CreateRefusals, CreateRoundTrip, FixCodes  # noqa: E402,F401


def pattern(size):
    return bytes((i * 13 + 1) & 0xFF for i in range(size))


class CliTest(clitest.CliTest):
    prefix = "mendora-cli-"


class Info(CliTest):
    def test_lists_a_70_byte_patch_with_the_path_as_given(self):
        name = self.write("łatka żółć ñ.veq", veq.veq1([(100, b"\1\2\3"), (200, b"\4")], b"Opis \xb3atki"))
        rc, out, _ = self.run_cli("info", name)
        self.assertEqual(rc, 0)
        self.assertEqual(out, "Ścieżka Pliku  : łatka żółć ñ.veq\n"
                              "Rozmiar Pliku  : 70 Bytes\n"
                              "Enc. Metoda    : 0 (VEQ1.0)\n"
                              "Opis           : Opis łatki\n"
                              "VEQ Patchdata  : 14 Bytes\n")

    def test_diz_text_keeps_its_own_line_breaks(self):
        name = self.write("d.veq", veq.veq3([(5, b"abcd")], undo_flag=1, diz_text=b"line one\r\nline two"))
        rc, out, _ = self.run_cli("info", name)
        self.assertEqual(rc, 0)
        lines = out.split("\n")
        self.assertEqual(lines[3], "Undo Data      : Obecny  ")
        self.assertEqual(lines[8:], ["File_ID.diz    : Tak, pokaż   ...", "", "line one\r", "line two", ""])

    def test_refusals_print_the_patchers_messages(self):
        self.write("lower.veq", b"veq\0\0\0")
        self.write("m9.veq", b"VEQ\0\0\x09" + b"\0" * 60)
        cases = [
            ("missing.veq", "Can't open veq (missing.veq)\n"),
            ("lower.veq", "This file is no valid veq file (lower.veq)\n"),
            ("m9.veq", "This veq patch has a unknown encoding method\n(m9.veq)\n\n"
                       "Check our website to get the recent version of mendora\n"),
        ]
        for name, message in cases:
            with self.subTest(name):
                rc, out, err = self.run_cli("info", name)
                self.assertEqual((rc, out), (1, ""))
                self.assertIn(message, err)


class Apply(CliTest):
    def test_version_one_is_written_in_place(self):
        self.write("img.bin", pattern(1000))
        self.write("p.veq", veq.veq1([(10, b"\xAA\xBB"), (999, b"\1\2")]))
        rc, out, _ = self.run_cli("apply", "img.bin", "p.veq")
        self.assertEqual(rc, 0)
        self.assertEqual(out, "Zapisywanie łatki skończone!!!                   \n")
        expected = bytearray(pattern(1000))
        expected[10:12] = b"\xAA\xBB"
        expected[999:] = b"\1\2"
        self.assertEqual(self.read("img.bin"), bytes(expected))

    def test_failed_checks_are_answered_no_unless_yes_is_given(self):
        block = pattern(1024)
        self.write("p.veq", veq.veq2([(5, b"\xFF")], image_size=50000, block=block))
        self.write("img.bin", pattern(40000))
        rc, out, err = self.run_cli("apply", "img.bin", "p.veq")
        self.assertEqual((rc, out), (1, ""))
        self.assertIn("The size of the image file is incorrect, continue ? Nie\n", err)
        self.assertNotIn("Binblock", err, "a refused size question ends the apply")
        self.assertEqual(self.read("img.bin"), pattern(40000))

        rc, out, err = self.run_cli("apply", "--yes", "img.bin", "p.veq")
        self.assertEqual(rc, 0)
        self.assertIn("The size of the image file is incorrect, continue ? Tak\n", err)
        self.assertIn("Binblock/Patchvalidation failed. Continue ? Tak\n", err)
        self.assertEqual(self.read("img.bin")[5], 0xFF)

    def test_version_three_apply_and_undo_restore_the_image(self):
        original = pattern(40000)
        self.write("obraz ąę 日本.bin", original)
        recs = [(100, b"\1\2\3", original[100:103]), (39000, b"\7", original[39000:39001])]
        self.write("undo.veq", veq.veq3(recs, block_check=1, undo_flag=1, block=original[37664:37664 + 1024]))
        rc, _, err = self.run_cli("apply", "obraz ąę 日本.bin", "undo.veq")
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.read("obraz ąę 日本.bin")[100:103], b"\1\2\3")
        rc, _, err = self.run_cli("apply", "--undo", "obraz ąę 日本.bin", "undo.veq")
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.read("obraz ąę 日本.bin"), original)

    def test_undo_is_refused_for_a_patch_without_undo_data(self):
        self.write("img.bin", pattern(100))
        for name, data in [("v1.veq", veq.veq1([(1, b"\1")])), ("v3.veq", veq.veq3([(1, b"\1")]))]:
            with self.subTest(name):
                self.write(name, data)
                rc, _, err = self.run_cli("apply", "--undo", "img.bin", name)
                self.assertEqual(rc, 1)
                self.assertIn("This veq patch carries no undo data.\n", err)
        self.assertEqual(self.read("img.bin"), pattern(100))

    def test_refusals_leave_the_image_alone(self):
        self.write("img.bin", pattern(100))
        self.write("neg.veq", veq.veq3([(1, b"\1"), (-1, b"\2")]))
        self.write("cut.veq", veq.veq1([(1, b"\1\2\3")])[:-1])
        self.write("empty.veq", veq.veq1([]))
        cases = [
            (["img.bin", "neg.veq"], "This patch attemps to write in an area outside of this image. "
                                     "This operation has been cancelled.\n"),
            (["img.bin", "cut.veq"], "This patch is damaged: its records do not fill its patch data. "
                                     "This operation has been cancelled.\n"),
            (["img.bin", "empty.veq"], "This patch contains no bytes of patch-data. "
                                       "This operation has been cancelled.\n"),
            (["nothere.bin", "neg.veq"], "Can't open the specified image file ...\n(nothere.bin)\n"),
            (["img.bin", "img.bin"], "This file is no valid veq file (img.bin)\n"),
        ]
        for args, message in cases:
            with self.subTest(args):
                rc, out, err = self.run_cli("apply", *args)
                self.assertEqual((rc, out), (1, ""))
                self.assertIn(message, err)
        self.assertEqual(self.read("img.bin"), pattern(100))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "nothere.bin")))

    def test_usage(self):
        rc, out, _ = self.run_cli("--help")
        self.assertEqual(rc, 0)
        self.assertIn("mendora-cli apply [--undo] [--yes] IMAGE PATCH", out)
        rc, out, _ = self.run_cli("--version")
        self.assertEqual((rc, out), (0, "mendora-cli 3.0\n"))
        for args in [[], ["apply", "one"], ["info"], ["frobnicate", "x"], ["apply", "--bogus", "a", "b"]]:
            with self.subTest(args):
                self.assertEqual(self.run_cli(*args)[0], 2)


class Messages(CliTest):
    def test_files_that_cannot_be_opened_are_named_with_the_reason(self):
        self.write("p.veq", veq.veq1([(1, b"\1")]))
        self.write("img.bin", pattern(10))
        os.mkdir(os.path.join(self.dir, "folder.bin"))
        cases = [
            (["info", "missing.veq"], "Can't open veq (missing.veq)\n  missing.veq: "),
            (["apply", "missing.bin", "p.veq"], "Can't open the specified image file ...\n(missing.bin)\n  missing.bin: "),
            (["apply", "folder.bin", "p.veq"], "Can't open the specified image file ...\n(folder.bin)\n  folder.bin: "),
        ]
        for args, message in cases:
            with self.subTest(args):
                rc, _, err = self.run_cli(*args)
                self.assertEqual(rc, 1)
                self.assertIn(message, err)
                reason = err.split(message, 1)[1].split("\n")[0]
                self.assertTrue(reason.strip(), "the system's reason follows the name")

    def test_patch_given_first_gets_a_hint_and_help_after_a_command_is_usage(self):
        self.write("p.veq", veq.veq1([(1, b"\1")]))
        self.write("img.bin", pattern(10))
        rc, _, err = self.run_cli("apply", "p.veq", "img.bin")
        self.assertEqual(rc, 1)
        self.assertIn("This file is no valid veq file (img.bin)\n", err)
        self.assertIn("hint: p.veq is a VEQ patch and img.bin is not: IMAGE comes first", err)
        self.assertEqual((self.read("p.veq"), self.read("img.bin")), (veq.veq1([(1, b"\1")]), pattern(10)))
        for command in ("info", "apply", "check", "create"):
            with self.subTest(command):
                rc, out, _ = self.run_cli(command, "--help")
                self.assertEqual(rc, 0)
                self.assertIn("mendora-cli apply [--undo] [--yes] IMAGE PATCH", out)


class Faults(CliTest):
    def test_folder_and_empty_files(self):
        os.mkdir(os.path.join(self.dir, "folder.veq"))
        self.write("empty.veq", b"")
        self.write("empty.bin", b"")
        self.write("p.veq", veq.veq1([(3, b"\1\2")]))
        cases = [
            (["info", "folder.veq"], "Can't open veq (folder.veq)\n"),
            (["info", "empty.veq"], "This file is no valid veq file (empty.veq)\n"),
            (["apply", "folder.veq", "p.veq"], "Can't open the specified image file ...\n(folder.veq)\n"),
        ]
        for args, message in cases:
            with self.subTest(args):
                rc, _, err = self.run_cli(*args)
                self.assertEqual(rc, 1)
                self.assertIn(message, err)
        rc, _, err = self.run_cli("apply", "empty.bin", "p.veq")
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.read("empty.bin"), b"\0\0\0\1\2", "an empty image grows to hold the record")

    @staticmethod
    def unreadable_file():
        """A regular file that opens but whose reads fail (EIO, EINVAL): a write-only kernel switch."""
        import glob
        for pattern in ("/sys/fs/cgroup/memory.force_empty", "/sys/fs/cgroup/*/memory.force_empty",
                        "/sys/fs/cgroup/**/cgroup.event_control", "/sys/devices/*/*/rescan", "/sys/bus/*/rescan",
                        "/sys/kernel/*/uevent", "/sys/bus/*/uevent"):
            for path in glob.glob(pattern, recursive=True)[:20]:
                try:
                    fd = os.open(path, os.O_RDONLY)
                except OSError:
                    continue
                try:
                    os.read(fd, 8)
                except OSError:
                    return path
                finally:
                    os.close(fd)
        return None

    def test_patch_whose_reads_fail_is_a_read_error_with_the_reason(self):
        path = self.unreadable_file() if not clitest.LAUNCHER else None
        if path is None:
            self.skipTest("no file here that opens but cannot be read")
        self.write("img.bin", pattern(64))
        for args in (["info", path], ["apply", "img.bin", path], ["check", "img.bin", path]):
            with self.subTest(args):
                rc, out, err = self.run_cli(*args)
                self.assertEqual((rc, out), (1, ""))
                self.assertRegex(err, "^Error reading the veq file\\.\n  " + re.escape(path) + ": .+\n$")
                self.assertNotIn("no valid veq file", err)
        self.assertEqual(self.read("img.bin"), pattern(64))

    @unittest.skipUnless(hasattr(os, "geteuid"), "POSIX only")
    def test_locked_image_is_refused(self):
        import fcntl
        if clitest.LAUNCHER:
            self.skipTest("a lock held by a Linux process is not a Windows share lock")
        self.write("img.bin", pattern(64))
        self.write("p.veq", veq.veq1([(3, b"\1")]))
        with open(os.path.join(self.dir, "img.bin"), "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
            rc, _, err = self.run_cli("apply", "img.bin", "p.veq")
        self.assertEqual(rc, 1)
        self.assertIn("Can't open the specified image file ...\n(img.bin)\n", err)
        self.assertEqual(self.read("img.bin"), pattern(64))

    @unittest.skipUnless(clitest.can_mount(), "needs root to mount")
    def test_read_only_image_is_refused_untouched(self):
        src = os.path.join(self.dir, "src")
        os.mkdir(src)
        with open(os.path.join(src, "img.bin"), "wb") as f:
            f.write(pattern(64))
        self.write("p.veq", veq.veq1([(3, b"\1")]))
        ro = clitest.Mount(os.path.join(self.dir, "ro"), source=src)
        try:
            rc, _, err = self.run_cli("apply", os.path.join("ro", "img.bin"), "p.veq")
        finally:
            ro.close()
        self.assertEqual(rc, 1)
        self.assertIn("Can't open the specified image file ...", err)
        with open(os.path.join(src, "img.bin"), "rb") as f:
            self.assertEqual(f.read(), pattern(64))

    @unittest.skipUnless(clitest.can_mount(), "needs root to mount")
    def test_full_disk_during_apply_is_an_error(self):
        # Each far record needs a page of its own; the disk has room for one or two.
        far = [((100 + 8 * i) * 1024, b"\xBB" * 255) for i in range(10)]
        self.write("p.veq", veq.veq1([(10, b"\xAA")] + far))
        disk = clitest.Mount(os.path.join(self.dir, "small"), size_kib=64)
        try:
            with open(os.path.join(self.dir, "small", "img.bin"), "wb") as f:
                f.write(b"\0" * (60 * 1024))
            rc, out, err = self.run_cli("apply", os.path.join("small", "img.bin"), "p.veq")
            with open(os.path.join(self.dir, "small", "img.bin"), "rb") as f:
                image = f.read()
        finally:
            disk.close()
        self.assertEqual((rc, out), (1, ""))
        self.assertIn("Error writing to the image file.\n", err)
        self.assertEqual(image[10], 0xAA, "the records before the failing one are written")


# Swaps a file while the tool runs: at the first open of the file named SWAP_WHEN
# (the image, opened after the patch was loaded), SWAP_FROM replaces SWAP_TO, by
# rename or by rewriting it in place, an hour later by its time stamp.
SWAP_SHIM = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int done;

static void swap(const char* path) {
  const char* when = getenv("SWAP_WHEN");
  if (done || !when || !path) return;
  const char* base = strrchr(path, '/');
  if (strcmp(base ? base + 1 : path, when) != 0) return;
  done = 1;
  const char *from = getenv("SWAP_FROM"), *to = getenv("SWAP_TO");
  struct timespec times[2] = {{0, UTIME_OMIT}, {time(NULL) + 3600, 0}};
  if (strcmp(getenv("SWAP_HOW"), "rename") == 0) {
    utimensat(AT_FDCWD, from, times, 0);
    rename(from, to);
    return;
  }
  FILE* in = fopen(from, "rb");
  FILE* out = fopen(to, "r+b");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, in)) > 0) fwrite(buf, 1, n, out);
  fclose(in);
  fclose(out);
  utimensat(AT_FDCWD, to, times, 0);
}

#define PASS_ON(name, ...)                                  \
  va_list ap;                                              \
  va_start(ap, flags);                                     \
  mode_t mode = (mode_t)va_arg(ap, int);                   \
  va_end(ap);                                              \
  swap(path);                                              \
  int (*real)() = (int (*)())dlsym(RTLD_NEXT, name);       \
  return real(__VA_ARGS__, flags, mode);

int open(const char* path, int flags, ...) { PASS_ON("open", path) }
int open64(const char* path, int flags, ...) { PASS_ON("open64", path) }
int openat(int dir, const char* path, int flags, ...) { PASS_ON("openat", dir, path) }
int openat64(int dir, const char* path, int flags, ...) { PASS_ON("openat64", dir, path) }
"""


def preload_list(shim):
    """LD_PRELOAD for `shim`; a sanitizer runtime the tool links must come first, or it refuses to start."""
    ldd = subprocess.run(["ldd", clitest.TOOL], capture_output=True, text=True).stdout
    runtimes = re.findall(r"=> (\S*lib(?:asan|ubsan)\S*\.so\S*)", ldd)
    return ":".join(runtimes + [shim])


class Integrity(CliTest):
    def test_patch_swapped_after_loading_is_never_written(self):
        if clitest.LAUNCHER or not sys.platform.startswith("linux") or not shutil.which("cc"):
            self.skipTest("needs a C compiler and a native Linux build")
        with open(os.path.join(self.dir, "swap.c"), "w") as f:
            f.write(SWAP_SHIM)
        subprocess.run(["cc", "-shared", "-fPIC", "-o", "swap.so", "swap.c", "-ldl"], cwd=self.dir, check=True)
        loaded = veq.veq1([(10, b"\1\1"), (20, b"\2")])
        other = veq.veq1([(30, b"\x09\x09"), (40, b"\x08")])  # the same size: only its time tells it apart
        img = pattern(100)
        with_loaded = bytearray(img)
        with_loaded[10:12], with_loaded[20] = b"\1\1", 2
        cases = [  # how the file is swapped, then what the run must do
            ("in-place", 1, "The veq file has changed since it was loaded. Load it again.\n", img),
            ("rename", 0, "", bytes(with_loaded)),  # the file held since loading is the one written
        ]
        for how, rc_want, message, image_want in cases:
            with self.subTest(how):
                self.write("img.bin", img)
                self.write("p.veq", loaded)
                self.write("other.veq", other)
                env = dict(os.environ, LD_PRELOAD=preload_list(os.path.join(self.dir, "swap.so")), SWAP_WHEN="img.bin",
                           SWAP_FROM="other.veq", SWAP_TO="p.veq", SWAP_HOW=how)
                p = subprocess.run([clitest.TOOL, "apply", "img.bin", "p.veq"], cwd=self.dir, env=env,
                                   capture_output=True, timeout=60)
                self.assertEqual(self.read("p.veq"), other, "the swap happened")
                self.assertEqual(p.returncode, rc_want, p.stderr)
                self.assertIn(message, p.stderr.decode("utf-8"))
                self.assertEqual(self.read("img.bin"), image_want)

    def test_failure_part_way_says_how_many_records_were_written(self):
        far = 0x7FFFFFFFFFFFFF00  # a position the system refuses to write
        img = pattern(100)
        cases = [
            (["img.bin", "plain.veq"], veq.veq3([(1, b"\1"), (2, b""), (far, b"\1" * 255), (3, b"\3")]),
             "This patch carries no undo data: only a copy of the image made before can restore it.\n"),
            (["img.bin", "undo.veq"], veq.veq3([(1, b"\1", img[1:2]), (2, b""), (far, b"\1" * 255), (3, b"\3", img[3:4])],
                                               undo_flag=1),
             "To go back, apply the same patch with --undo: its undo data restores the image.\n"),
            (["--undo", "img.bin", "undo.veq"], None,
             "Run the same command again to finish restoring the image, or without --undo to patch it again.\n"),
        ]
        for args, patch, way_back in cases:
            with self.subTest(args):
                if patch is not None:
                    self.write(args[-1], patch)
                self.write("img.bin", img)
                rc, out, err = self.run_cli("apply", *args)
                self.assertEqual((rc, out), (1, ""))
                self.assertIn("Error writing to the image file.\n", err)
                self.assertIn("\n2 of 4 records were written before the failure.\n" + way_back, err)
                self.assertEqual(self.read("img.bin")[1], 1 if "--undo" not in args else img[1])

    def test_record_ending_past_the_largest_position_is_refused_before_writing(self):
        self.write("img.bin", pattern(100))
        self.write("p.veq", veq.veq3([(1, b"\1"), (0x7FFFFFFFFFFFFFFF - 254, b"\2" * 255)]))
        rc, out, err = self.run_cli("apply", "img.bin", "p.veq")
        self.assertEqual((rc, out), (1, ""))
        self.assertEqual(err, "This patch attemps to write in an area outside of this image. "
                              "This operation has been cancelled.\n")
        self.assertEqual(self.read("img.bin"), pattern(100))


class Interrupt(CliTest):
    RECORDS = 600_000

    def test_signal_stops_at_a_record_boundary_and_says_how_far(self):
        # Wine turns SIGINT into a console Ctrl-C event; SIGTERM ends a Wine process outright.
        signals = [signal.SIGINT] if clitest.LAUNCHER else [signal.SIGINT, signal.SIGTERM]
        # One byte per record, in image order: the image shows exactly how many were written.
        body = struct.Struct("<IBB")
        self.write("p.veq", veq.common_start(0) + b"".join(body.pack(i, 1, 0xFF) for i in range(self.RECORDS)))
        for sig in signals:
            with self.subTest(signal.Signals(sig).name):
                self.write("img.bin", bytes(self.RECORDS))
                image = os.path.join(self.dir, "img.bin")
                p = subprocess.Popen(clitest.LAUNCHER + [clitest.TOOL, "apply", "img.bin", "p.veq"], cwd=self.dir,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                fd = os.open(image, os.O_RDONLY)
                while p.poll() is None and os.pread(fd, 1, 0) != b"\xff":  # the writing has begun
                    time.sleep(0.001)
                os.close(fd)
                p.send_signal(sig)
                out, err = p.communicate(timeout=60)
                err = err.decode("utf-8")
                self.assertEqual((p.returncode, out), (130, b""), err)
                m = re.fullmatch(r"interrupted: ([\d,]+) of 600,000 records written; the image is partly patched\n"
                                 r"This patch carries no undo data: only a copy of the image made before can "
                                 r"restore it\.\n", err)
                self.assertIsNotNone(m, err)
                written = int(m.group(1).replace(",", ""))
                self.assertGreater(written, 0)
                self.assertLess(written, self.RECORDS)
                with open(image, "rb") as f:
                    data = f.read()
                self.assertEqual(data, b"\xff" * written + bytes(self.RECORDS - written), "whole records, as said")


if __name__ == "__main__":
    clitest.main()
