#!/usr/bin/env python3
"""start_order.py [XEB]: writes scripts/start_order.txt, the functions a start
runs, in the order it first runs them. The release link (lld) places them
first in the program's code, so that a start faults in a few windows of the
program's file rather than nearly every window of its code.

It runs XEB under valgrind's lackey, which lists every instruction fetched,
twice: the console reading `quit`, and a short script run from its file
(scripts/start_order.xeb). Valgrind keeps the fixed region's range for
itself, so XEB is a build that lets the system place the region (default
build/prof/xeb; bench/README.md shows how to make it). Addresses are looked
up in XEB's own symbol table: the list holds names, which the release
build's functions share.

Regenerate after changes that move much code in or out of a start:
    scripts/start_order.py build/prof/xeb && scripts/build.sh release
A stale list costs speed only: names the link no longer has match nothing,
and what the list lacks is placed after it as before.
"""
import bisect
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
xeb = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "prof", "xeb"))
out = os.path.join(here, "start_order.txt")
HEAD = "# Made by scripts/start_order.py: the functions a start runs, in that order.\n"


def functions(binary):
    """The program's functions: (address, size, name), sorted."""
    listing = subprocess.run(["nm", "-S", "--defined-only", binary], capture_output=True, text=True,
                             check=True).stdout
    syms = []
    for line in listing.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[2] in "tTwW" and int(parts[1], 16):
            syms.append((int(parts[0], 16), int(parts[1], 16), parts[3]))
    syms.sort()
    return syms


def fetched(argv, stdin):
    """The addresses one run fetches instructions from, in order."""
    with tempfile.NamedTemporaryFile(suffix=".lackey") as log:
        subprocess.run(["valgrind", "--tool=lackey", "--trace-mem=yes", "--log-file=" + log.name] + argv,
                       input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        with open(log.name) as f:
            for line in f:
                if line.startswith("I "):
                    yield int(line[2:].split(",")[0], 16)


def main():
    if not os.path.exists(xeb):
        sys.exit(f"no {xeb}: make a build whose region the system places (bench/README.md)")
    syms = functions(xeb)
    starts = [s[0] for s in syms]
    order, seen = [], set()
    last = None
    runs = [([xeb], b"quit\n"), ([xeb, os.path.join(here, "start_order.xeb")], b"")]
    for argv, stdin in runs:
        for a in fetched(argv, stdin):
            i = bisect.bisect_right(starts, a) - 1
            if i == last or i < 0 or a >= syms[i][0] + syms[i][1]:
                continue
            last = i
            name = syms[i][2]
            if name not in seen:
                seen.add(name)
                order.append(name)
    if len(order) < 100:
        sys.exit(f"{xeb} ran {len(order)} functions: did its start fail under valgrind?")
    with open(out, "w") as f:
        f.write(HEAD + "".join(n + "\n" for n in order))
    print(f"{out}: {len(order)} functions")


main()
