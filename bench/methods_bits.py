# Method calls on objects with integer bit operations: the twin of
# methods_bits.xeb.
MASK = 0x7FFFFFFF


class Mixer:
    def __init__(self):
        self.state = 1

    def mix(self, n):
        self.state = self.state ^ n
        self.state = (self.state ^ (self.state << 13)) & MASK
        self.state = self.state ^ (self.state >> 17)
        self.state = (self.state ^ (self.state << 5)) & MASK


class Detector:
    def __init__(self):
        self.window = 0
        self.hits = 0

    def feed(self, bit):
        self.window = ((self.window << 1) | bit) & 15
        if self.window == 11:
            self.hits = self.hits + 1


mixer = Mixer()
detector = Detector()
for i in range(1, 5000001):
    mixer.mix(i)
    bit = (mixer.state >> 11) & 1
    if i & 3 == 0:
        bit = bit ^ ((i >> 2) & 1)
    detector.feed(bit)
print(mixer.state, detector.hits)
