#!/usr/bin/env python3
"""The scan benchmark: generates a 700 MB raw image in /tmp, warms the page cache,
times `cat IMAGE > /dev/null`, recoda-cli's scans and the same scans on one
thread on it, and prints medians and worst runs, their ratios and the context
switches of each run; then the in-process stage figures and the codec's MB/s
per stage. Prints figures only; never fails on a slow result.

With --busy K it first starts K busy-loop processes of its own, which spin for
as long as the timing lasts and are ended afterwards: the scan of a user whose
browser or emulator holds K processors. They share this process's processor
affinity, so `taskset -c 0,1 scan_bench.py --busy 1` is a 2-processor machine
with one processor held.

Usage: bench/recoda/scan_bench.py [--bin build/native/bin] [--megabytes 700]
       [--repeats 11] [--busy K] [--image PATH] [--keep] [--quick]
(--image takes an image made by recoda_make_bench_image and keeps it; a cue
sheet for the disc scan is written beside it for the run)
"""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import time


def run_child(cmd):
    """Runs `cmd` with its output thrown away; returns its wall time, processor
    time (user and system, all threads) and context switches (voluntary,
    involuntary), from the child's own resource usage."""
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        p = subprocess.Popen(cmd, stdout=null)
        _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - start
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit("%s failed with %d" % (" ".join(cmd), p.returncode))
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_nvcsw, usage.ru_nivcsw


class Timing:
    """The runs of one command: median and worst wall time, median processor
    time and median context switches per run."""

    def __init__(self):
        self.runs = []

    def add(self, run):
        self.runs.append(run)

    def median(self, i=0):
        return statistics.median(r[i] for r in self.runs)

    def worst(self):
        return max(r[0] for r in self.runs)


def time_interleaved(commands, repeats):
    """Times each of `commands` `repeats` times, taking them in turn, so that
    every command sees the same changes of the machine's load."""
    timings = [Timing() for _ in commands]
    for _ in range(repeats):
        for cmd, timing in zip(commands, timings):
            timing.add(run_child(cmd))
    return timings


def peak_kib(cmd):
    """Peak resident memory of one run of `cmd`, in KiB, as GNU time reports it
    (a child started from this interpreter would inherit its high-water mark);
    None when /usr/bin/time is not installed."""
    if not os.path.exists("/usr/bin/time"):
        return None
    p = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                       text=True, check=True)
    return int(p.stderr.strip().splitlines()[-1])


def start_busy(count):
    """Starts `count` processes that spin until they are ended, each in a session
    of its own as another program would be: where the kernel groups processes
    by session for fair shares (Linux autogroup), each then holds one processor's
    worth however many threads the scan runs."""
    loops = [subprocess.Popen([sys.executable, "-c", "while True: pass"], start_new_session=True)
             for _ in range(count)]
    time.sleep(0.3)  # let them reach their loop and spread over the processors
    return loops


def end_busy(loops):
    for p in loops:
        p.send_signal(signal.SIGKILL)
    for p in loops:
        p.wait()


def write_cue(image):
    """Writes a cue sheet beside `image` for the disc scan: a MODE1/2352 track over
    the image's Mode 1 half and a MODE2/2352 track over the rest, as the image
    maker lays them out. Returns its path."""
    sectors = os.path.getsize(image) // 2352
    second = sectors // 2
    path = os.path.splitext(image)[0] + ".cue"
    with open(path, "w") as f:
        f.write('FILE "%s" BINARY\n' % os.path.basename(image))
        f.write("  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n")
        f.write("  TRACK 02 MODE2/2352\n    INDEX 01 %02d:%02d:%02d\n"
                % (second // 4500, second // 75 % 60, second % 75))
    return path


def load_average():
    try:
        with open("/proc/loadavg") as f:
            return " ".join(f.read().split()[:3])
    except OSError:
        return "unknown"


def main():
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(root, "build", "native", "bin"))
    parser.add_argument("--megabytes", type=float, default=700)
    parser.add_argument("--repeats", type=int, default=11, help="runs of each command (at least 9 for a median)")
    parser.add_argument("--busy", type=int, default=0, metavar="K", help="busy-loop processes to run meanwhile")
    parser.add_argument("--image", help="an image made by recoda_make_bench_image already (kept)")
    parser.add_argument("--keep", action="store_true", help="keep the image in /tmp afterwards")
    parser.add_argument("--quick", action="store_true", help="whole-program times only, no stage or codec figures")
    args = parser.parse_args()

    tool = lambda name: os.path.join(args.bin, name)
    for name in ("recoda-cli", "recoda_make_bench_image", "recoda_scan_stages", "recoda_codec_bench"):
        if not os.path.exists(tool(name)):
            sys.exit("missing %s: build the native preset first" % tool(name))

    image = args.image or "/tmp/recoda-bench-%d.bin" % int(args.megabytes)
    if not args.image:
        subprocess.run([tool("recoda_make_bench_image"), image, str(args.megabytes)], check=True)
    processors = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    busy = []
    try:
        for _ in range(2):  # warm the page cache
            subprocess.run(["cat", image], stdout=subprocess.DEVNULL, check=True)
        print("\nload average before: %s" % load_average())
        busy = start_busy(args.busy)

        print("whole-program times on %s (%d runs each, pages cached, %d processors, %d busy loops)"
              % (image, args.repeats, processors, args.busy))
        mb = os.path.getsize(image) / 1e6
        cat = ["cat", image]
        cue = write_cue(image)
        modes = [("fast", [], image, "fast"), ("secure + Form 2", ["--secure", "--form2"], image, "secure"),
                 ("disc, secure + Form 2", ["--secure", "--form2"], cue, None)]
        print("  %-52s %8s %8s %9s %7s %7s" % ("", "median", "worst", "processor", "vol cs", "invol cs"))
        for label, options, target, stage_mode in modes:
            commands = [cat, [tool("recoda-cli"), "scan"] + options + [target]]
            names = ["cat IMAGE > /dev/null", "recoda-cli scan %s, default threads"
                     % ("IMAGE" if target == image else "CUE")]
            if stage_mode:  # recoda-cli has no thread setting: the stage tool's scan is the same engine call
                commands.append([tool("recoda_scan_stages"), "--scan", stage_mode, "0", image])
                names.append("the same on one thread")
            timings = time_interleaved(commands, args.repeats)
            for name, t in zip(names, timings):
                print("  %-52s %7.3fs %7.3fs %8.3fs %7.0f %7.0f"
                      % ("%s (%s)" % (name, label) if name != names[0] else name,
                         t.median(), t.worst(), t.median(1), t.median(2), t.median(3)))
            c, d = timings[0].median(), timings[1].median()
            if stage_mode:
                one = timings[2].median()
                print("  %s: default x%.2f of cat, x%.2f of one thread; one thread x%.2f of cat; %.0f MB/s"
                      % (label, d / c, d / one, one / c, mb / d))
            else:
                print("  %s: default x%.2f of cat; %.0f MB/s" % (label, d / c, mb / d))
        print("load average after: %s" % load_average())
        sys.stdout.flush()
        end_busy(busy)
        busy = []

        if args.quick:
            return
        for label, cmd in [("cat", cat),
                           ("recoda-cli scan --secure --form2", [tool("recoda-cli"), "scan", "--secure", "--form2", image])]:
            kib = peak_kib(cmd)
            if kib is not None:
                print("  peak resident memory of %-30s %6.1f MiB" % (label, kib / 1024))
        sys.stdout.flush()

        print()
        subprocess.run([tool("recoda_scan_stages"), image], check=True)
        print()
        subprocess.run([tool("recoda_codec_bench")], check=True)
    finally:
        end_busy(busy)
        cue = os.path.splitext(image)[0] + ".cue"
        if not args.keep and os.path.exists(cue):
            os.remove(cue)
        if not args.image and not args.keep:
            os.remove(image)


if __name__ == "__main__":
    main()
