#!/usr/bin/env python3
"""Where one process's memory goes beyond another's, mapping by mapping.

    smaps_diff.py PID BASE_PID [--top N]

Reads /proc/<pid>/smaps of both (root or the same user), sums Rss and
Private_Dirty (KiB) per mapped file (by file name) and per kind of anonymous
memory ([heap], [stack], other anonymous), and prints the rows where PID
holds more than BASE_PID, largest difference first, then the totals.
"""
import os
import sys

MAX_SMAPS_BYTES = 64 << 20  # a process with thousands of mappings stays far below


def read_smaps(pid):
    path = f"/proc/{pid}/smaps"
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    try:
        chunks, total = [], 0
        while True:
            chunk = os.read(fd, 1 << 16)
            if not chunk:
                break
            total += len(chunk)
            if total > MAX_SMAPS_BYTES:
                raise SystemExit(f"smaps_diff: {path} is larger than {MAX_SMAPS_BYTES} bytes")
            chunks.append(chunk)
    finally:
        os.close(fd)
    return b"".join(chunks).decode("utf-8", "replace")


def by_mapping(text):
    """{name: [rss, private_dirty]} in KiB."""
    sums = {}
    name = None
    for line in text.splitlines():
        fields = line.split()
        if not fields:
            continue
        # A mapping's header: "start-end perms offset dev inode [path]".
        if "-" in fields[0] and len(fields) >= 5 and not fields[0].endswith(":"):
            path = " ".join(fields[5:]) if len(fields) > 5 else ""
            if not path:
                name = "[anonymous]"
            elif path.startswith("["):
                name = path
            else:
                name = os.path.basename(path.replace(" (deleted)", ""))
            sums.setdefault(name, [0, 0])
        elif name is not None and fields[0] == "Rss:":
            sums[name][0] += int(fields[1])
        elif name is not None and fields[0] == "Private_Dirty:":
            sums[name][1] += int(fields[1])
    return sums


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    top = 25
    if "--top" in argv:
        top = int(argv[argv.index("--top") + 1])
    mine, base = by_mapping(read_smaps(argv[1])), by_mapping(read_smaps(argv[2]))
    rows = []
    for name in set(mine) | set(base):
        m, b = mine.get(name, [0, 0]), base.get(name, [0, 0])
        rows.append((m[0] - b[0], m[1] - b[1], name, m, b))
    rows.sort(key=lambda r: (-(r[0] + r[1]), r[2]))
    print(f"  {'mapping':<34} {'RSS KiB':>9} {'base':>7} {'diff':>7}   {'dirty':>7} {'base':>7} {'diff':>7}")
    shown = 0
    for drss, ddirty, name, m, b in rows:
        if shown >= top or (drss <= 0 and ddirty <= 0):
            break
        print(f"  {name[:34]:<34} {m[0]:>9} {b[0]:>7} {drss:>+7}   {m[1]:>7} {b[1]:>7} {ddirty:>+7}")
        shown += 1
    tm = [sum(v[i] for v in mine.values()) for i in (0, 1)]
    tb = [sum(v[i] for v in base.values()) for i in (0, 1)]
    print(f"  {'total':<34} {tm[0]:>9} {tb[0]:>7} {tm[0] - tb[0]:>+7}   {tm[1]:>7} {tb[1]:>7} {tm[1] - tb[1]:>+7}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
