# Building strings in a loop, in a function with locals: the twin of
# strbuild.xeb.
def describe(n: int) -> str:
    s = "item "
    s += str(n)
    code = n * 37 % 1009
    s += ": code "
    s += str(code)
    s += " even" if n % 2 == 0 else " odd"
    s += "\n"
    return s


def report(count: int) -> int:
    out = []
    total = 0
    for i in range(1, count + 1):
        line = describe(i)
        out.append(line)
        if i % 1000 == 0:
            total += len("".join(out))
            out = []
    return total + len("".join(out))


print(report(1100000))
