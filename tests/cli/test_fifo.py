"""A named pipe given as image or patch: both tools refuse it at once (a
blocking open would wait for a writer that never comes) and name it."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import clitest  # noqa: E402
import veq_fixture as veq  # noqa: E402


@unittest.skipUnless(hasattr(os, "mkfifo"), "POSIX only")
class NamedPipe(clitest.CliTest):
    prefix = "cli-fifo-"

    def test_both_tools_refuse_a_pipe_at_once(self):
        if clitest.LAUNCHER:
            self.skipTest("a Linux named pipe is not a Windows file")
        patcher = clitest.sibling("mendora-cli")
        if patcher is None:
            self.skipTest("mendora-cli is not built")
        os.mkfifo(os.path.join(self.dir, "pipe.bin"))
        os.mkfifo(os.path.join(self.dir, "pipe.veq"))
        self.write("real.bin", bytes(4096))
        self.write("ok.veq", veq.veq1([(1, b"x")]))
        cases = [(None, ["scan", "pipe.bin"], "pipe.bin"),
                 (patcher, ["info", "pipe.veq"], "pipe.veq"),
                 (patcher, ["apply", "pipe.bin", "ok.veq"], "pipe.bin"),
                 (patcher, ["apply", "real.bin", "pipe.veq"], "pipe.veq")]
        for tool, args, name in cases:
            with self.subTest(args):
                try:
                    rc, out, err = self.run_cli(*args, tool=tool)
                except subprocess.TimeoutExpired:
                    self.fail("waited on the pipe")
                self.assertEqual(rc, 1)
                self.assertIn(name, err)
                self.assertIn("not a regular file but a named pipe (FIFO)", err)
        self.assertEqual(self.read("real.bin"), bytes(4096))


if __name__ == "__main__":
    clitest.main()
