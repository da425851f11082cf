# User-written map, filter and fold, given functions as arguments (twin of
# hof.xeb).


def map_each(f, series):
    out = []
    for x in series:
        out.append(f(x))
    return out


def filter_each(pred, series):
    out = []
    for x in series:
        if pred(x):
            out.append(x)
    return out


def fold(f, acc, series):
    for x in series:
        acc = f(acc, x)
    return acc


def square(x):
    return x * x % 1000


def add_up(a, b):
    return a + b


def is_odd(x):
    return x % 2 == 1


numbers = list(range(1, 10001))
total = 0
for _ in range(300):
    total += fold(add_up, 0, filter_each(is_odd, map_each(square, numbers)))
    total += fold(lambda a, b: max(a, b), 0, map_each(lambda x: (x * 3 + 1) % 977, numbers))
    total += len(filter_each(lambda x: x % 3 == 0, numbers))
print(total)
