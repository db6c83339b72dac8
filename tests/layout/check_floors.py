#!/usr/bin/env python3
"""Checks that no source file under src/ includes a header from a higher floor.

Floors, top down: app; options and cli; tools; skin; content; monitor; core;
platform. A file may include its own floor and the floors below it. Inside
tools/, each tool's folder may include itself and tools/shared only, so one
tool never leans on another.

Usage: check_floors.py SRC_DIR. Prints each offending include and exits 1.
"""
import pathlib
import re
import sys

FLOORS = {"app": 7, "options": 6, "cli": 6, "tools": 5, "skin": 4,
          "content": 3, "monitor": 2, "core": 1, "platform": 0}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def main() -> int:
    src = pathlib.Path(sys.argv[1])
    faults = []
    files = sorted(p for p in src.rglob("*") if p.suffix in (".h", ".cpp"))
    if not files:
        print(f"no sources under {src}")
        return 1
    for path in files:
        rel = path.relative_to(src).parts
        floor = rel[0]
        if floor not in FLOORS:
            faults.append(f"{path}: folder {floor!r} has no floor")
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1).split("/")
            if len(target) < 2 or target[0] not in FLOORS:
                continue  # a header of another kind (generated, third party)
            where = f"{path}:{number}: {m.group(1)}"
            if FLOORS[target[0]] > FLOORS[floor]:
                faults.append(f"{where} (from {floor} up to {target[0]})")
            elif floor == "tools" == target[0] and len(rel) > 2 and len(target) > 2:
                if target[1] not in (rel[1], "shared"):
                    faults.append(f"{where} (tool {rel[1]} leans on tool {target[1]})")
    for fault in faults:
        print(fault)
    print(f"{len(files)} files checked, {len(faults)} includes up a floor")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
