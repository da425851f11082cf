# 200,000 instances of a class of 3 fields and 15 short methods, kept in a
# list (twin of objects.xeb). Prints the count, the seconds the making took
# and the bytes each object adds to the peak resident set, then a sum over
# the objects' fields.
import resource
import time


class Point:
    def __init__(self, x):
        self.x = x
        self.y = 0
        self.z = 0

    def get_x(self):
        return self.x

    def get_y(self):
        return self.y

    def get_z(self):
        return self.z

    def set_x(self, v):
        self.x = v

    def set_y(self, v):
        self.y = v

    def set_z(self, v):
        self.z = v

    def sum(self):
        return self.x + self.y + self.z

    def product(self):
        return self.x * self.y * self.z

    def largest(self):
        return max(self.x, max(self.y, self.z))

    def smallest(self):
        return min(self.x, min(self.y, self.z))

    def scale(self, k):
        self.x *= k
        self.y *= k
        self.z *= k

    def shift_by(self, d):
        self.x += d
        self.y += d
        self.z += d

    def swap_xy(self):
        self.x, self.y = self.y, self.x

    def reset(self):
        self.x = self.y = self.z = 0

    def same_as(self, other):
        return self.x == other.x and self.y == other.y and self.z == other.z


count = 200000
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.perf_counter()
kept = []
for i in range(1, count + 1):
    kept.append(Point(i))
seconds = time.perf_counter() - start
used = (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) * 1024
total = 0
for p in kept:
    total += p.x // 1000
print("objects:", count, "seconds:", seconds, "bytes-per-object:", used // count, "sum:", total)
