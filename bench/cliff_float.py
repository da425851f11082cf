# A float function (the plain way of cliff_float.xeb).
def poly(x):
    return (x * x * 0.5) - (x * 1.5) + 2.0


s = 0.0
for i in range(1, 6000001):
    s = s + poly(i * 0.001)
print(int(s / 1000000))
