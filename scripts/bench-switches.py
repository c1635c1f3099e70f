#!/usr/bin/env python3
"""Runs one program under `perf record -e sched:sched_switch` and prints
who took its main thread's processor while the main thread could still run
(its forced switches), split by the thread that ran next: the program's
own rasteriser threads (llvmpipe's, named "llvmpipe-N"), its other threads,
or other processes; and how often the main thread slept (gave the
processor up to wait). Needs perf and the right to trace scheduler events.

    bench-switches.py LABEL -- COMMAND...

prints one line: LABEL forced F (rasteriser R, own O, others X) slept S"""
import os
import re
import subprocess
import sys
import tempfile

SWITCH = re.compile(r"prev_comm=(.*?) prev_pid=(\d+) prev_prio=\d+ prev_state=(\S+) ==> next_comm=(.*?) next_pid=(\d+)")


def main():
    label = sys.argv[1]
    command = sys.argv[sys.argv.index("--") + 1:]
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "perf.data")
        proc = subprocess.Popen(["perf", "record", "-q", "-e", "sched:sched_switch", "-o", data, "--"] + command,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        main_pid = None
        # The program is perf's child: its pid is the main thread's id.
        for _ in range(200):
            try:
                with open(f"/proc/{proc.pid}/task/{proc.pid}/children") as f:
                    kids = f.read().split()
                if kids:
                    main_pid = kids[0]
                    break
            except OSError:
                break
            subprocess.run(["sleep", "0.01"])
        proc.wait()
        script = subprocess.run(["perf", "script", "-i", data, "-F", "trace"], capture_output=True, text=True).stdout
    if main_pid is None:
        print(f"{label}: the program was not seen")
        return 1
    names = {}
    forced = {"rasteriser": 0, "own": 0, "others": 0}
    slept = 0
    own = set()
    for line in script.splitlines():
        m = SWITCH.search(line)
        if m:
            names[m.group(2)] = m.group(1)
    for line in script.splitlines():
        m = SWITCH.search(line)
        if not m or m.group(2) != main_pid:
            continue
        if not m.group(3).startswith("R"):
            slept += 1
            continue
        nxt_name, nxt = m.group(4), m.group(5)
        if nxt_name.startswith("llvmpipe"):
            forced["rasteriser"] += 1
        elif nxt in names:  # only the program's own threads are seen switching out
            forced["own"] += 1
        else:
            forced["others"] += 1
    total = sum(forced.values())
    print(f"{label} forced {total} (rasteriser {forced['rasteriser']}, own {forced['own']}, others {forced['others']})"
          f" slept {slept}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
