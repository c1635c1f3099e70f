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

prints one line: fps F main_ms M all_ms A frames N, then what tells two
rounds of one program apart when their main threads' CPU a frame differs
(all a frame, of the main thread): user_ms U sys_ms S (its CPU split),
faults F (minor page faults), invol I and vol V (switches away from it
while it could run, and while it waited), migr G (moves between
processors), cpu C (the processor it was on at the end), beside B (of
its own process's other threads, how many were running on its processor,
sampled every 0.1 s between the marks);
or nothing when the run failed. The program's output goes to LOG."""
import os
import subprocess
import sys
import threading
import time

TICKS = os.sysconf("SC_CLK_TCK")


def stat_fields(path):
    with open(path) as f:
        return f.read().rsplit(")", 1)[1].split()


def main_thread(pid):
    """The main thread's counters: user and system seconds, minor faults,
    involuntary and voluntary switches, migrations, and its processor."""
    fields = stat_fields(f"/proc/{pid}/task/{pid}/stat")
    switches = {}
    with open(f"/proc/{pid}/task/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches"):
                switches[key] = int(value)
    migrations = 0
    try:
        with open(f"/proc/{pid}/task/{pid}/sched") as f:
            for line in f:
                key, _, value = line.partition(":")
                if key.strip() == "se.nr_migrations":
                    migrations = int(float(value))
    except OSError:
        pass  # a kernel without scheduler statistics
    return {"user": int(fields[11]) / TICKS, "sys": int(fields[12]) / TICKS, "faults": int(fields[7]),
            "invol": switches.get("nonvoluntary_ctxt_switches", 0), "vol": switches.get("voluntary_ctxt_switches", 0),
            "migr": migrations, "cpu": int(fields[36])}


def sample(pid):
    with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
        main_ns = int(f.read().split()[0])
    fields = stat_fields(f"/proc/{pid}/stat")
    all_s = (int(fields[11]) + int(fields[12])) / TICKS
    return time.monotonic(), main_ns, all_s, main_thread(pid)


class Beside:
    """Samples, between the marks, how many of the process's other threads
    run on the main thread's processor (llvmpipe's threads sharing it)."""

    def __init__(self, pid):
        self.pid, self.samples, self.total = pid, 0, 0
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        task = f"/proc/{self.pid}/task"
        while not self.done.wait(0.1):
            try:
                cpu = int(stat_fields(f"{task}/{self.pid}/stat")[36])
                beside = 0
                for tid in os.listdir(task):
                    if tid == str(self.pid):
                        continue
                    try:
                        fields = stat_fields(f"{task}/{tid}/stat")
                    except OSError:
                        continue  # the thread ended
                    if fields[0] == "R" and int(fields[36]) == cpu:
                        beside += 1
            except (OSError, ValueError):
                return
            self.samples += 1
            self.total += beside

    def stop(self):
        self.done.set()
        self.thread.join()
        return self.total / self.samples if self.samples else 0.0


def main():
    log_path = sys.argv[1]
    command = sys.argv[sys.argv.index("--") + 1:]
    start = end = None
    frames = 0
    beside = None
    shared = 0.0
    with open(log_path, "w") as log:
        proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=log, text=True, bufsize=1)
        try:
            for line in proc.stdout:
                stripped = line.strip()
                try:
                    if stripped == "measuring" and start is None:
                        start = sample(proc.pid)
                        beside = Beside(proc.pid)
                    elif stripped.startswith("frames ") and start is not None and end is None:
                        end = sample(proc.pid)
                        frames = int(stripped.split()[1])
                        shared = beside.stop()
                except (OSError, ValueError):
                    pass
                log.write(line)
            proc.wait(timeout=120)
        finally:
            if beside is not None and end is None:
                beside.stop()
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    if start is None or end is None or frames <= 0:
        return 1
    wall = end[0] - start[0]
    main_ms = (end[1] - start[1]) / 1e6 / frames
    all_ms = (end[2] - start[2]) * 1000 / frames
    a, b = start[3], end[3]
    per = {k: (b[k] - a[k]) / frames for k in ("user", "sys", "faults", "invol", "vol", "migr")}
    print(f"fps {frames / wall:.2f} main_ms {main_ms:.3f} all_ms {all_ms:.2f} frames {frames}"
          f" user_ms {per['user'] * 1000:.2f} sys_ms {per['sys'] * 1000:.2f} faults {per['faults']:.1f}"
          f" invol {per['invol']:.2f} vol {per['vol']:.2f} migr {per['migr']:.3f} cpu {b['cpu']}"
          f" beside {shared:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
