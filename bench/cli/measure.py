#!/usr/bin/env python3
"""Runs commands in turn and prints, per command, the medians of wall time,
CPU time (user + system) and peak resident memory over the runs, as
bench_cli_spawn reads them from wait4's resource usage.

  measure.py SPAWN RUNS LABEL -- CMD ARGS... [--- LABEL -- CMD ARGS...]...
"""
import os
import statistics
import subprocess
import sys
import tempfile


def parse(argv):
    runs = int(argv[0])
    commands = []
    rest = argv[1:]
    while rest:
        label = rest[0]
        assert rest[1] == "--", "expected -- after the label"
        rest = rest[2:]
        end = rest.index("---") if "---" in rest else len(rest)
        commands.append((label, rest[:end]))
        rest = rest[end + 1:]
    return runs, commands


def run_once(spawn, cmd, result):
    proc = subprocess.run([spawn, result] + cmd, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, check=True)
    with open(result) as f:
        wall, cpu, rss, code = (int(v) for v in f.read().split())
    return wall / 1000, cpu / 1000, rss / 1024, code, proc.stderr


def main():
    spawn = sys.argv[1]
    runs, commands = parse(sys.argv[2:])
    result = os.path.join(tempfile.mkdtemp(), "result")
    results = {label: [] for label, _ in commands}
    notes = {}
    # In turn, so that a change of load on the machine falls on all alike.
    for _ in range(runs):
        for label, cmd in commands:
            wall, cpu, rss, code, err = run_once(spawn, cmd, result)
            results[label].append((wall, cpu, rss))
            if err and label not in notes:
                notes[label] = err.decode(errors="replace").strip().splitlines()[0]
            if code != 0 and label not in notes:
                notes[label] = f"exit status {code}"
    width = max(len(label) for label, _ in commands)
    print(f"{'':{width}}  {'wall ms':>8}  {'CPU ms':>7}  {'peak RSS MiB':>12}   (medians of {runs})")
    for label, _ in commands:
        rows = results[label]
        wall = statistics.median(r[0] for r in rows)
        cpu = statistics.median(r[1] for r in rows)
        rss = statistics.median(r[2] for r in rows)
        print(f"{label:{width}}  {wall:8.1f}  {cpu:7.1f}  {rss:12.1f}")
    for label, note in notes.items():
        print(f"  note: {label}: {note}")
    os.unlink(result)
    os.rmdir(os.path.dirname(result))


if __name__ == "__main__":
    main()
