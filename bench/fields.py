# A loop over a block of objects updating their fields: the twin of fields.xeb.
class Particle:
    def __init__(self, i):
        self.x = i * 1.0
        self.y = 100.0 + i % 7
        self.vx = (i % 5) * 0.5 - 1.0
        self.vy = 0.0
        self.bounces = 0


particles = [Particle(i) for i in range(1, 1001)]
for _ in range(7000):
    for p in particles:
        p.vy = p.vy - 0.5
        p.x = p.x + p.vx
        p.y = p.y + p.vy
        if p.y < 0.0:
            p.y = 0.0 - p.y
            p.vy = 0.0 - (p.vy * 0.9)
            p.bounces = p.bounces + 1
bounces = 0
sx = 0.0
for p in particles:
    bounces += p.bounces
    sx += p.x
print(bounces, round(sx))
