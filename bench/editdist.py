# Edit distance by dynamic programming over a list of rows (twin of
# editdist.xeb).
seed = 7


def next_random(n):
    global seed
    seed = (seed * 75 + 74) % 65537
    return seed % n


def make_word():
    s = []
    for _ in range(20 + next_random(40)):
        s.append("abcde"[next_random(5)])
    return "".join(s)


def distance(a, b):
    m, n = len(a), len(b)
    d = [list(range(n + 1))]
    for i in range(1, m + 1):
        d.append([i])
    for i in range(1, m + 1):
        prev, row = d[i - 1], d[i]
        for j in range(1, n + 1):
            cost = 0 if a[i - 1] == b[j - 1] else 1
            row.append(min(min(prev[j] + 1, row[-1] + 1), prev[j - 1] + cost))
    return d[-1][-1]


words = [make_word() for _ in range(300)]
total = 0
for i in range(1, 301):
    for k in range(1, 9):
        total += distance(words[i - 1], words[(i + k - 1) % 300])
print(total)
