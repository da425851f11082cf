# Words compared pairwise under each case rule: the twin of strcmp.xeb.
# Python's comparisons see case, so the ones that ignore it compare the
# lower-cased words, as a user writes it.
seed = 7
letters = "abcABC"
words = []
for _ in range(60000):
    seed = (seed * 75 + 74) % 65537
    w = ""
    for _ in range(2 + seed % 4):
        seed = (seed * 75 + 74) % 65537
        w += letters[seed % 6]
    words.append(w)
lt = eq = same = first_lt = 0
for _ in range(40):
    prev = words[0]
    for w in words[1:]:
        if prev.lower() < w.lower():
            lt += 1
        if prev.lower() == w.lower():
            eq += 1
        if prev == w:
            same += 1
        if prev[0] < w[0]:
            first_lt += 1
        prev = w
print(lt, eq, same, first_lt)
