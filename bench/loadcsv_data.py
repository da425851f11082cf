# loadcsv_data.py PATH: writes the load-csv benchmark's input, 50,000 rows
# (about 4 MB) of seven fields from a fixed sequence: integers, plain
# words, a decimal, and quoted fields holding commas, doubled quotes and
# now and then a line break. ASCII only, so that a length in characters is
# one in bytes for every twin.
import csv
import sys

path = sys.argv[1]
words = ["amber", "birch", "cobalt", "dune", "ember", "fjord", "granite",
         "harbor", "indigo", "juniper", "kelp", "lagoon", "meadow", "nickel"]
cities = ["Oslo", "Lima", "Cairo, Egypt", "Quito", "Perth, WA", "Hanoi",
          "Split, Croatia", "Tromso"]
x = 12345
with open(path, "w", newline="") as f:
    out = csv.writer(f, lineterminator="\n")
    for i in range(1, 50001):
        x = (x * 1103515245 + 12345) % 2147483648
        a, b, c = (x >> 4) % 14, (x >> 12) % 14, (x >> 20) % 8
        note = "%s %s, %s" % (words[a], words[b], words[(a + b) % 14])
        if x % 3 == 0:
            note = 'said "%s", then "%s"' % (words[b], words[a])
        if x % 50 == 7:
            note = note + "\nsecond line"
        out.writerow([i, words[a] + str(x % 1000), cities[c],
                      "%d.%02d" % (x % 100000, (x >> 7) % 100), note, x % 997,
                      "%s-%s-%d" % (words[b], words[c], x >> 14)])
