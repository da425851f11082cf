-- Backtracking with table edits: queens placed from a pool of rows (twin of
-- backtrack.xeb). Lua has no refinements: first is a flag argument.
local solutions = 0

local function place(n, board, pool, ups, downs, first)
    if #pool == 0 then
        solutions = solutions + 1
        if first then
            local copy = {}
            for i = 1, #board do copy[i] = board[i] end
            return copy
        end
        return nil
    end
    local col = 1 + #board
    for i = 1, #pool do
        local row = pool[i]
        local up = row + col - 1
        local down = row - col + n
        if not ups[up] and not downs[down] then
            table.remove(pool, i)
            board[#board + 1] = row
            ups[up] = true
            downs[down] = true
            local result = place(n, board, pool, ups, downs, first)
            downs[down] = false
            ups[up] = false
            board[#board] = nil
            table.insert(pool, i, row)
            if result then return result end
        end
    end
    return nil
end

local function solve(n, first)
    local pool = {}
    for i = 1, n do pool[i] = i end
    local ups, downs = {}, {}
    for i = 1, 2 * n - 1 do ups[i] = false; downs[i] = false end
    return place(n, {}, pool, ups, downs, first)
end

local check = 0
for _ = 1, 4 do
    solutions = 0
    solve(10)
    solve(11)
    check = check + solutions
    for for_first = 8, 21 do
        local board = solve(for_first, true)
        for i = 1, #board do check = check + i * board[i] end
    end
end
print(solutions .. " " .. check)
