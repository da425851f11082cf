-- Breadth-first search on a grid of walls (twin of gridbfs.xeb). A cell is
-- two coordinates; the queue is two arrays read from a moving head.
local seed = 9
local function next_random(n)
    seed = (seed * 75 + 74) % 65537
    return seed % n
end

local function make_grid(w, h)
    local grid = {}
    for y = 1, h do
        local row = {}
        for x = 1, w do row[x] = 22 > next_random(100) end
        grid[y] = row
    end
    return grid
end

local DX = {1, -1, 0, 0}
local DY = {0, 0, 1, -1}

local function bfs(grid, w, h, sx, sy)
    local dist = {}
    for i = 1, w * h do dist[i] = -1 end
    local qx, qy = {sx}, {sy}
    dist[(sy - 1) * w + sx] = 0
    local head, reached, total = 1, 0, 0
    while head <= #qx do
        local x, y = qx[head], qy[head]
        head = head + 1
        local d = dist[(y - 1) * w + x]
        reached = reached + 1
        total = total + d
        for k = 1, 4 do
            local nx, ny = x + DX[k], y + DY[k]
            if nx >= 1 and nx <= w and ny >= 1 and ny <= h then
                local c = (ny - 1) * w + nx
                if dist[c] == -1 and not grid[ny][nx] then
                    dist[c] = d + 1
                    qx[#qx + 1] = nx
                    qy[#qy + 1] = ny
                end
            end
        end
    end
    return reached, total
end

local size = 150
local grid = make_grid(size, size)
local reached, total = 0, 0
for i = 1, 12 do
    local s = i * 12
    grid[s][s] = false
    for _ = 1, 5 do
        local r, t = bfs(grid, size, size, s, s)
        reached = reached + r
        total = total + t
    end
end
print(reached .. " " .. total)
