# Breadth-first search on a grid of walls (twin of gridbfs.xeb). A cell is
# a tuple; the queue is a list read from a moving head.
seed = 9


def next_random(n):
    global seed
    seed = (seed * 75 + 74) % 65537
    return seed % n


def make_grid(w, h):
    return [[22 > next_random(100) for _ in range(w)] for _ in range(h)]


def bfs(grid, w, h, start):
    dist = [-1] * (w * h)
    queue = [start]
    sx, sy = start
    dist[(sy - 1) * w + sx - 1] = 0
    head = 0
    reached = total = 0
    while head < len(queue):
        x, y = queue[head]
        head += 1
        d = dist[(y - 1) * w + x - 1]
        reached += 1
        total += d
        for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            nx, ny = x + dx, y + dy
            if 1 <= nx <= w and 1 <= ny <= h:
                k = (ny - 1) * w + nx - 1
                if dist[k] == -1 and not grid[ny - 1][nx - 1]:
                    dist[k] = d + 1
                    queue.append((nx, ny))
    return reached, total


size = 150
grid = make_grid(size, size)
reached = total = 0
for i in range(1, 13):
    s = i * 12
    grid[s - 1][s - 1] = False
    for _ in range(5):
        r, t = bfs(grid, size, size, (s, s))
        reached += r
        total += t
print(reached, total)
