#!/usr/bin/env python3
"""start_order.py [XEB]: writes scripts/start_order.txt, the functions a start
runs, in the order it first runs them, then the variables it first reads or
writes, in that order. The release link (lld) places them first in the
program's code and in its data, so that a start faults in a few windows of
the program's file rather than nearly every window of its code, and a few
pages of its variables rather than one for nearly each variable it sets
(a page of variables written is a fresh page, which costs a fault and more
on a virtual machine).

It runs XEB under valgrind's lackey, which lists every instruction fetched
and every load and store, twice: the console reading `quit`, and a short
script run from its file (scripts/start_order.xeb). Valgrind keeps the fixed
region's range for itself, so XEB is a build that lets the system place the
region (default build/prof/xeb; bench/README.md shows how to make it).
Addresses are looked up in XEB's own symbol table: the list holds names,
which the release build's functions and variables share. A variable larger
than a few pages is left out: a start touches only some of its pages, and
those are not worth the place of the small ones.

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
VARIABLES = "# The variables a start reads or writes, in that order.\n"
# Variables larger than this are left out of the list.
MOST_VARIABLE = 16384


def symbols(binary, types):
    """The program's symbols of the given nm types: (address, size, name), sorted."""
    listing = subprocess.run(["nm", "-S", "--defined-only", binary], capture_output=True, text=True,
                             check=True).stdout
    syms = []
    for line in listing.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[2] in types and int(parts[1], 16):
            syms.append((int(parts[0], 16), int(parts[1], 16), parts[3]))
    syms.sort()
    return syms


def accesses(argv, stdin):
    """The addresses one run fetches instructions from ("I") and loads from or
    stores to ("D"), in order."""
    with tempfile.NamedTemporaryFile(suffix=".lackey") as log:
        subprocess.run(["valgrind", "--tool=lackey", "--trace-mem=yes", "--log-file=" + log.name] + argv,
                       input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        with open(log.name) as f:
            for line in f:
                if line.startswith("I "):
                    yield "I", int(line[2:].split(",")[0], 16)
                elif line[:3] in (" L ", " S ", " M "):
                    yield "D", int(line[3:].split(",")[0], 16)


class Order:
    """Names of the symbols that hold the addresses given, in first-seen order."""

    def __init__(self, syms):
        self.syms, self.starts = syms, [s[0] for s in syms]
        self.names, self.seen, self.last = [], set(), None

    def add(self, a):
        i = bisect.bisect_right(self.starts, a) - 1
        if i == self.last or i < 0 or a >= self.syms[i][0] + self.syms[i][1]:
            return
        self.last = i
        name = self.syms[i][2]
        if name not in self.seen:
            self.seen.add(name)
            self.names.append(name)


def main():
    if not os.path.exists(xeb):
        sys.exit(f"no {xeb}: make a build whose region the system places (bench/README.md)")
    functions = Order(symbols(xeb, "tTwW"))
    variables = Order([s for s in symbols(xeb, "bBdDrRuvV") if s[1] <= MOST_VARIABLE])
    runs = [([xeb], b"quit\n"), ([xeb, os.path.join(here, "start_order.xeb")], b"")]
    for argv, stdin in runs:
        for kind, a in accesses(argv, stdin):
            (functions if kind == "I" else variables).add(a)
    if len(functions.names) < 100:
        sys.exit(f"{xeb} ran {len(functions.names)} functions: did its start fail under valgrind?")
    with open(out, "w") as f:
        f.write(HEAD + "".join(n + "\n" for n in functions.names))
        f.write(VARIABLES + "".join(n + "\n" for n in variables.names))
    print(f"{out}: {len(functions.names)} functions, {len(variables.names)} variables")


main()
