# A float loop in a function with typed arguments and a refinement: the twin
# of floatfn.xeb (the refinement is a keyword argument).
def poly(x: float, squared: bool = False) -> float:
    y = x * x * 0.5 - x * 1.5 + 2.0
    return y * y if squared else y


def simpson(a: float, b: float, n: int, squared: bool = False) -> float:
    h = (b - a) / n
    s = 0.0
    for i in range(1, n + 2):
        x = (i - 1) * h + a
        if i == 1 or i == n + 1:
            w = 1.0
        elif i % 2 == 0:
            w = 4.0
        else:
            w = 2.0
        s = s + w * (poly(x, squared=True) if squared else poly(x))
    return s * h / 3.0


total = 0.0
for k in range(1, 301):
    total = total + simpson(0, k / 100.0, 14000) + simpson(0.5, k / 100.0, 14000, squared=True)
print(round(total * 1000))
