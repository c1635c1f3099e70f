#!/usr/bin/env python3
"""Runs one side-by-side program and measures its frames between the two
marks it prints on standard output: a line "measuring" when its measured
frames start, and a line "frames N" when N more frames have run (the
program keeps running for a moment after it, so that it is still there to
be read). At each mark the runner reads the clock and the CPU time of the
program's main thread (/proc/PID/task/PID/schedstat, nanoseconds) and of
the whole process (/proc/PID/stat, user and system), so both programs are
measured the same way from the outside.

    bench-run.py LOG -- COMMAND...

prints one line: fps F main_ms M all_ms A frames N
(main_ms and all_ms are CPU milliseconds a frame), or nothing when the run
failed; the program's output goes to LOG."""
import os
import subprocess
import sys
import time

TICKS = os.sysconf("SC_CLK_TCK")


def sample(pid):
    with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
        main_ns = int(f.read().split()[0])
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    all_s = (int(fields[11]) + int(fields[12])) / TICKS
    return time.monotonic(), main_ns, all_s


def main():
    log_path = sys.argv[1]
    command = sys.argv[sys.argv.index("--") + 1:]
    start = end = None
    frames = 0
    with open(log_path, "w") as log:
        proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=log, text=True, bufsize=1)
        try:
            for line in proc.stdout:
                stripped = line.strip()
                try:
                    if stripped == "measuring" and start is None:
                        start = sample(proc.pid)
                    elif stripped.startswith("frames ") and start is not None and end is None:
                        end = sample(proc.pid)
                        frames = int(stripped.split()[1])
                except (OSError, ValueError):
                    pass
                log.write(line)
            proc.wait(timeout=120)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    if start is None or end is None or frames <= 0:
        return 1
    wall = end[0] - start[0]
    main_ms = (end[1] - start[1]) / 1e6 / frames
    all_ms = (end[2] - start[2]) * 1000 / frames
    print(f"fps {frames / wall:.2f} main_ms {main_ms:.3f} all_ms {all_ms:.2f} frames {frames}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
