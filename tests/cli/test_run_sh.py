"""run.sh as a user starts it: from another folder with relative paths, its usage
text, and a command it does not know. It is pointed at the build that runs this
test, so it has nothing to build."""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools"))
import rawsector as raw  # noqa: E402
import veq_fixture as veq  # noqa: E402

BUILD = None


class RunSh(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="run-sh-")
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def run_sh(self, *args):
        env = dict(os.environ, KIT_NATIVE_BUILD=BUILD)
        p = subprocess.run([os.path.join(ROOT, "run.sh")] + list(args), cwd=self.dir, env=env,
                           capture_output=True, timeout=600)
        return p.returncode, p.stdout.decode(), p.stderr.decode()

    def test_relative_paths_from_another_folder(self):
        os.mkdir(os.path.join(self.dir, "sub"))
        with open(os.path.join(self.dir, "sub", "p.veq"), "wb") as f:
            f.write(veq.veq1([(10, b"\xAA")], b"rel"))
        with open(os.path.join(self.dir, "img.bin"), "wb") as f:
            f.write(raw.sector(raw.MODE1, 150))
        rc, out, err = self.run_sh("mendora-cli", "info", "sub/p.veq")
        self.assertEqual(rc, 0, err)
        self.assertIn("sub/p.veq", out)
        self.assertEqual(self.run_sh("recoda-cli", "detect", "img.bin")[:2], (0, "Mode 1\n"))
        # Arguments reach the tool unchanged, blanks included.
        rc, _, err = self.run_sh("recoda-cli", "detect", "no such.bin")
        self.assertEqual(rc, 1)
        self.assertIn("no such.bin", err)

    def test_help_is_clean_usage(self):
        for word in ("--help", "-h"):
            with self.subTest(word):
                rc, out, err = self.run_sh(word)
                self.assertEqual((rc, err), (0, ""))
                self.assertTrue(out.startswith("Usage:\n"), out)
                self.assertNotIn("set -u", out)
                for command in ("mendora3 [PATCH]", "recoda-cli ARGS...", "dist"):
                    self.assertIn(command, out)

    def test_unknown_command_is_a_usage_error(self):
        rc, out, err = self.run_sh("frobnicate")
        self.assertEqual((rc, out), (2, ""))
        self.assertIn("unknown command: frobnicate", err)
        self.assertIn("Usage:", err)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    opts, rest = parser.parse_known_args()
    BUILD = os.path.abspath(opts.build)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
