"""cmake --install into a scratch prefix: both tools run from there, each has a
man page that man can format, and the bash completions register themselves."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD = None
TOOLS = ("mendora-cli", "recoda-cli")


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="kit-install-")
        cls.prefix = os.path.join(cls.tmp.name, "prefix with blank")
        p = subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix], capture_output=True, timeout=300)
        cls.install = p

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_tools_man_pages_and_completions(self):
        self.assertEqual(self.install.returncode, 0, self.install.stderr)
        for tool in TOOLS:
            with self.subTest(tool):
                exe = os.path.join(self.prefix, "bin", tool)
                p = subprocess.run([exe, "--version"], capture_output=True, timeout=60)
                self.assertEqual(p.returncode, 0)
                self.assertTrue(p.stdout.decode().startswith(tool + " "))

                page = os.path.join(self.prefix, "share", "man", "man1", tool + ".1")
                with open(page) as f:
                    self.assertTrue(f.read().startswith(".TH " + tool.upper() + " 1"))
                if shutil.which("man"):
                    p = subprocess.run(["man", "-l", "-P", "cat", page], capture_output=True, timeout=60,
                                       env=dict(os.environ, MANWIDTH="80"))
                    self.assertEqual(p.returncode, 0, p.stderr)
                    self.assertIn("EXIT STATUS", p.stdout.decode())

                script = os.path.join(self.prefix, "share", "bash-completion", "completions", tool)
                p = subprocess.run(["bash", "-c", 'shopt -s extglob; source "$1"; complete -p "$2"', "-", script, tool],
                                   capture_output=True, timeout=60)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertIn(tool, p.stdout.decode())

    def test_completion_offers_the_commands_and_options(self):
        script = os.path.join(self.prefix, "share", "bash-completion", "completions", "recoda-cli")
        cases = [(["recoda-cli", "s"], "scan"), (["recoda-cli", "scan", "--ex"], "--exit-code"),
                 (["recoda-cli", "fix", "--f"], "--form2")]
        for words, want in cases:
            with self.subTest(words):
                code = ('shopt -s extglob; source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); '
                        '_recoda_cli; echo "${COMPREPLY[*]}"')
                p = subprocess.run(["bash", "-c", code, "-", script] + words, capture_output=True, timeout=60)
                self.assertEqual(p.stdout.decode().split(), [want])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    opts, rest = parser.parse_known_args()
    BUILD = os.path.abspath(opts.build)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
