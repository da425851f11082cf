#!/usr/bin/env python3
"""The program under a limit on its address space (`ulimit -v`, as container
and CI hosts set): it starts, runs scripts, and a script that needs more than
the limit gets the language's errors (no memory, stack overflow), never a
fault. Without a limit, or under one that allows it, the program keeps its
whole reservations.

Usage: limit_test.py XEB
"""
import atexit
import os
import shutil
import subprocess
import sys
import tempfile

BANNER = "--== Xeb 0.1.0 ==-- \nType HELP for starting information. \n\n"
HOME = tempfile.mkdtemp(prefix="xeb-home-")
atexit.register(shutil.rmtree, HOME, True)


def run(xeb, kb, args, stdin=""):
    limit = f"ulimit -v {kb}; " if kb else ""
    # Generous: the stress build collects every few allocations.
    p = subprocess.run(["/bin/sh", "-c", limit + 'exec "$0" "$@"', xeb] + args, input=stdin.encode(),
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600,
                       env=dict(os.environ, HOME=HOME, XEB_GC_STRESS_N="1024"))
    return p.stdout.decode("utf-8", "replace"), p.returncode


def main():
    xeb = sys.argv[1]
    failures = []

    def check(name, out, rc, want, want_rc=0):
        if out != want or rc != want_rc:
            failures.append(f"{name}:\n  want {want!r} status {want_rc}\n  got  {out!r} status {rc}")

    with tempfile.TemporaryDirectory() as d:
        def script(name, text):
            path = os.path.join(d, name)
            with open(path, "w", encoding="utf-8") as f:
                f.write("Xeb []\n" + text)
            return path

        hello = script("hello.xeb", "print 1\n")
        # The region's size in the program's virtual size.
        size = script("size.xeb", 'parse read %/proc/self/status [thru "VmSize:" copy v to "kB"]\n'
                      "print (to integer! trim v) > 8000000\n")
        # What runs out is the language's to report: one buffer larger than
        # the region, the region filled, a child's output larger than the
        # memory left, recursion past the stacks (plain, through try), a
        # walk too deep; the script goes on after each.
        needy = script("needy.xeb", """\
e: try [make binary! 900000000] print e/id
e: try [b: copy [] forever [append b make binary! 1000000]] print e/id b: none recycle
o: copy #{} e: try [call/output "head -c 600000000 /dev/zero" o] print e/id o: none
f: func [n] [f n + 1] e: try [f 1] print e/id
h: func [n] [try [h n + 1]] print get in h 1 'id
d: copy [] loop 5000 [d: reduce [d]] e: try [mold d] print e/id
print "done"
""")
        for kb in (8000000, 4000000, 1000000):
            out, rc = run(xeb, kb, [hello])
            check(f"a script under {kb} KB", out, rc, "1\n")
        # 300,000 KB leaves a region of some 50 MB (quickly filled) and the
        # smallest stack.
        out, rc = run(xeb, 300000, [needy])
        check("a script that needs more than 300000 KB", out, rc,
              "no-memory\nno-memory\nno-memory\nstack-overflow\nstack-overflow\ntoo-deep\ndone\n")
        out, rc = run(xeb, 1000000, [], "1 + 1\n")
        check("the console under 1000000 KB", out, rc, BANNER + "== 2\n")
        for kb in (None, 12000000):
            out, rc = run(xeb, kb, [size])
            check(f"the whole region under {kb or 'no limit'}", out, rc, "true\n")

    for f in failures:
        print(f)
    if failures:
        sys.exit(1)
    print("all limit cases passed")


if __name__ == "__main__":
    main()
