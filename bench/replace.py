# replace/all on a string of N matches (the argument), 200 times: the twin of replace.xeb.
import sys

s = "ab " * int(sys.argv[1])
n = 0
for _ in range(200):
    t = s.replace("a", "x")
    n += len(t)
print(n, t[:6])
