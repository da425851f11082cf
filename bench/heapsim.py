# An event simulation driven by a binary heap (twin of heapsim.xeb).
seed = 3


def next_random(n):
    global seed
    seed = (seed * 75 + 74) % 65537
    return seed % n


def earlier(a, b):
    if a[0] == b[0]:
        return a[1] < b[1]
    return a[0] < b[0]


def heap_push(heap, event):
    heap.append(event)
    i = len(heap) - 1
    while i > 0:
        parent = (i - 1) >> 1
        if not earlier(heap[i], heap[parent]):
            break
        heap[i], heap[parent] = heap[parent], heap[i]
        i = parent


def heap_pop(heap):
    top = heap[0]
    tmp = heap.pop()
    n = len(heap)
    if n > 0:
        heap[0] = tmp
        i = 0
        while True:
            child = 2 * i + 1
            if child >= n:
                break
            if child + 1 < n and earlier(heap[child + 1], heap[child]):
                child += 1
            if not earlier(heap[child], heap[i]):
                break
            heap[i], heap[child] = heap[child], heap[i]
            i = child
    return top


sequence = 0


def schedule(heap, time, kind, client):
    global sequence
    sequence += 1
    heap_push(heap, [time, sequence, kind, client])


def simulate(clients, servers, services):
    heap, line = [], []
    free, served, waited, longest = servers, 0, 0, 0
    t = 0
    for client in range(1, clients + 1):
        schedule(heap, next_random(500), "arrive", client)
    while served < services:
        event = heap_pop(heap)
        t = event[0]
        if event[2] == "arrive":
            if free > 0:
                free -= 1
                schedule(heap, t + 5 + next_random(20), "depart", event[3])
            else:
                line.append([t, event[3]])
                longest = max(longest, len(line))
        elif event[2] == "depart":
            served += 1
            schedule(heap, t + 50 + next_random(500), "arrive", event[3])
            if not line:
                free += 1
            else:
                event = line.pop(0)
                waited += t - event[0]
                schedule(heap, t + 5 + next_random(20), "depart", event[1])
    return t, served, waited, longest


print(*simulate(2000, 40, 100000))
