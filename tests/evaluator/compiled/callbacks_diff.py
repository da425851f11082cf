#!/usr/bin/env python3
"""callbacks_diff.py XEB SCRIPT [ARG...]: runs SCRIPT (given the ARGs) as it is and with XEB_REFERENCE=1
(every second path off: every body left to the plain evaluator, every call
from C++ with its frame, sorts by a function reading nothing ahead); both
runs must print the same and end the same way."""
import os
import subprocess
import sys

from compiled_diff import ASAN_DEEP_THROW, SWITCHES


def run(xeb, script, args, env):
    p = subprocess.run([xeb, script] + args, capture_output=True, text=True, env=env, timeout=600)
    return p.returncode, p.stdout, ASAN_DEEP_THROW.sub("", p.stderr)


def main():
    xeb, script, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    env = {k: v for k, v in os.environ.items() if k not in SWITCHES}
    a = run(xeb, script, args, env)
    env["XEB_REFERENCE"] = "1"
    b = run(xeb, script, args, env)
    if a != b:
        for name, x, y in zip(("status", "stdout", "stderr"), a, b):
            if x != y:
                print(f"{name} differs:\n--- as it is\n{x}\n--- XEB_REFERENCE=1\n{y}")
        return 1
    if a[0] != 0 or not a[1].rstrip().endswith("true"):
        print(f"unexpected end (status {a[0]}):\n{a[1]}\n{a[2]}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
