-- Edit distance by dynamic programming over a table of rows (twin of
-- editdist.xeb).
local seed = 7
local function next_random(n)
    seed = (seed * 75 + 74) % 65537
    return seed % n
end

local function make_word()
    local s = {}
    for _ = 1, 20 + next_random(40) do
        local k = 1 + next_random(5)
        s[#s + 1] = ("abcde"):sub(k, k)
    end
    return table.concat(s)
end

local function distance(a, b)
    local m, n = #a, #b
    local d = {}
    local row = {}
    for j = 1, n + 1 do row[j] = j - 1 end
    d[1] = row
    for i = 1, m do d[i + 1] = {i} end
    for i = 1, m do
        local prev, cur = d[i], d[i + 1]
        for j = 1, n do
            local cost = (a:sub(i, i) == b:sub(j, j)) and 0 or 1
            cur[j + 1] = math.min(math.min(prev[j + 1] + 1, cur[#cur] + 1), prev[j] + cost)
        end
    end
    local last = d[#d]
    return last[#last]
end

local words = {}
for i = 1, 300 do words[i] = make_word() end
local total = 0
for i = 1, 300 do
    for k = 1, 8 do
        total = total + distance(words[i], words[(i + k - 1) % 300 + 1])
    end
end
print(total)
