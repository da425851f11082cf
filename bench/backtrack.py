# Backtracking with list edits: queens placed from a pool of rows (twin of
# backtrack.xeb). The refinement is a keyword argument.
solutions = 0


def place(n, board, pool, ups, downs, first=False):
    global solutions
    if not pool:
        solutions += 1
        return list(board) if first else None
    col = 1 + len(board)
    for i in range(len(pool)):
        row = pool[i]
        up = row + col - 1
        down = row - col + n
        if not ups[up - 1] and not downs[down - 1]:
            pool.pop(i)
            board.append(row)
            ups[up - 1] = True
            downs[down - 1] = True
            result = place(n, board, pool, ups, downs, first=first)
            downs[down - 1] = False
            ups[up - 1] = False
            board.pop()
            pool.insert(i, row)
            if result:
                return result
    return None


def solve(n, first=False):
    pool = list(range(1, n + 1))
    flags = 2 * n - 1
    return place(n, [], pool, [False] * flags, [False] * flags, first=first)


check = 0
for _ in range(4):
    solutions = 0
    solve(10)
    solve(11)
    check += solutions
    for for_first in range(8, 22):
        board = solve(for_first, first=True)
        for i, row in enumerate(board, 1):
            check += i * row
print(solutions, check)
