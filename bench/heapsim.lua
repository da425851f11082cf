-- An event simulation driven by a binary heap (twin of heapsim.xeb).
local seed = 3
local function next_random(n)
    seed = (seed * 75 + 74) % 65537
    return seed % n
end

local function earlier(a, b)
    if a[1] == b[1] then return a[2] < b[2] else return a[1] < b[1] end
end

local function heap_push(heap, event)
    heap[#heap + 1] = event
    local i = #heap
    while i > 1 do
        local parent = i >> 1
        if not earlier(heap[i], heap[parent]) then break end
        heap[i], heap[parent] = heap[parent], heap[i]
        i = parent
    end
end

local function heap_pop(heap)
    local top = heap[1]
    local tmp = table.remove(heap)
    local n = #heap
    if n > 0 then
        heap[1] = tmp
        local i = 1
        while true do
            local child = 2 * i
            if child > n then break end
            if child < n and earlier(heap[child + 1], heap[child]) then
                child = child + 1
            end
            if not earlier(heap[child], heap[i]) then break end
            heap[i], heap[child] = heap[child], heap[i]
            i = child
        end
    end
    return top
end

local sequence = 0
local function schedule(heap, time, kind, client)
    sequence = sequence + 1
    heap_push(heap, {time, sequence, kind, client})
end

local function simulate(clients, servers, services)
    local heap, line = {}, {}
    local free, served, waited, longest = servers, 0, 0, 0
    local t
    for client = 1, clients do schedule(heap, next_random(500), "arrive", client) end
    while served < services do
        local event = heap_pop(heap)
        t = event[1]
        if event[3] == "arrive" then
            if free > 0 then
                free = free - 1
                schedule(heap, t + 5 + next_random(20), "depart", event[4])
            else
                line[#line + 1] = {t, event[4]}
                longest = math.max(longest, #line)
            end
        elseif event[3] == "depart" then
            served = served + 1
            schedule(heap, t + 50 + next_random(500), "arrive", event[4])
            if #line == 0 then
                free = free + 1
            else
                event = table.remove(line, 1)
                waited = waited + (t - event[1])
                schedule(heap, t + 5 + next_random(20), "depart", event[2])
            end
        end
    end
    return t, served, waited, longest
end

local t, served, waited, longest = simulate(2000, 40, 100000)
print(t .. " " .. served .. " " .. waited .. " " .. longest)
