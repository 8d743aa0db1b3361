#!/usr/bin/env python3
"""A function's own instructions per source line, the lines of the code
inlined into it told apart: where its fixed cost goes.

callgrind_annotate adds a line's count over every function that inlined it;
this reads the instructions of the functions whose name holds NAME (their own,
not those of the calls they make) and gives each to the innermost line it
came from, so that a road written into one function shows line by line.

  valgrind --tool=callgrind --dump-instr=yes --callgrind-out-file=OUT zot prog.zot
  python3 tools/callgrind_lines.py OUT NAME BINARY [--top N] [--calls N]

BINARY: the zot the profile was made with, built with -g (a Release build
with -DCMAKE_CXX_FLAGS=-g). --calls: the number of calls, to print each line's
share of one call beside its total.
"""

import argparse
import collections
import re
import subprocess
import sys

POSITION = re.compile(r"^(0x[0-9a-fA-F]+|[+-]\d+|\*)$")
NAMED = re.compile(r"^c?fn=\((\d+)\)(?: (.*))?$")


def own_costs(path, name):
    """Instruction address -> own Ir of the functions whose name holds name."""
    names = {}
    costs = collections.Counter()
    current = ""
    address = 0
    call_cost = False  # the cost line after calls= is the call's, not the function's
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            m = NAMED.match(line)
            if m:
                if m.group(2):
                    names[m.group(1)] = m.group(2)
                if line.startswith("fn="):
                    current = names.get(m.group(1), "")
                    call_cost = False
                continue
            if line.startswith("calls="):
                call_cost = True
                continue
            fields = line.split()
            if len(fields) < 3 or not POSITION.match(fields[0]):
                continue
            a = fields[0]
            if a.startswith("0x"):
                address = int(a, 16)
            elif a != "*":
                address += int(a)
            if call_cost:
                call_cost = False
                continue
            if name in current:
                costs[address] += int(fields[2])
    return costs


def innermost_lines(binary, addresses):
    """Address -> file:line of the innermost inlined code at it."""
    out = subprocess.run(["addr2line", "-e", binary, "-i", "-a"] + [hex(a) for a in addresses],
                         capture_output=True, text=True, check=True).stdout.split("\n")
    where = {}
    at = None
    for line in out:
        if line.startswith("0x"):
            at = int(line, 16)
        elif at is not None:
            where[at] = line.split("/")[-1].split(" ")[0]
            at = None
    return where


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("profile")
    p.add_argument("name")
    p.add_argument("binary")
    p.add_argument("--top", type=int, default=60)
    p.add_argument("--calls", type=int, default=0)
    args = p.parse_args()
    costs = own_costs(args.profile, args.name)
    if not costs:
        sys.exit(f"no instructions of a function named like {args.name!r} (made with --dump-instr=yes?)")
    where = innermost_lines(args.binary, sorted(costs))
    lines = collections.Counter()
    for a, ir in costs.items():
        lines[where.get(a, "??")] += ir
    total = sum(costs.values())
    per = f"  {total / args.calls:.1f} a call" if args.calls else ""
    print(f"{total} own instructions{per}")
    for at, ir in lines.most_common(args.top):
        share = f"  {ir / args.calls:6.1f}" if args.calls else ""
        print(f"{ir:12}{share}  {at}")


if __name__ == "__main__":
    main()
