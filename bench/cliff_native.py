# A function that calls built-ins (the plain way of cliff_native.xeb).
def clamp(x, lim):
    return max(0, min(lim, (x * 3 - 5)))


s = 0
for i in range(1, 4000001):
    s = s + clamp(i % 50, 100)
print(s)
