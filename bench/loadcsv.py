# load-csv of a 4 MB file, three times: the twin of loadcsv.xeb, with the csv
# module.
import csv
import sys

path = sys.argv[1]
for _ in range(3):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
fields = chars = 0
for row in rows:
    fields += len(row)
    for v in row:
        chars += len(v)
print(len(rows), fields, chars)
