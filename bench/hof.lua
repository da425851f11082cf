-- User-written map, filter and fold, given functions as arguments (twin of
-- hof.xeb).
local function map_each(f, series)
    local out = {}
    for _, x in ipairs(series) do out[#out + 1] = f(x) end
    return out
end

local function filter(pred, series)
    local out = {}
    for _, x in ipairs(series) do
        if pred(x) then out[#out + 1] = x end
    end
    return out
end

local function fold(f, acc, series)
    for _, x in ipairs(series) do acc = f(acc, x) end
    return acc
end

local function square(x) return x * x % 1000 end
local function add_up(a, b) return a + b end
local function is_odd(x) return x % 2 == 1 end

local numbers = {}
for i = 1, 10000 do numbers[i] = i end
local total = 0
for _ = 1, 300 do
    total = total + fold(add_up, 0, filter(is_odd, map_each(square, numbers)))
    total = total + fold(function (a, b) return math.max(a, b) end, 0,
                         map_each(function (x) return (x * 3 + 1) % 977 end, numbers))
    total = total + #filter(function (x) return x % 3 == 0 end, numbers)
end
print(total)
