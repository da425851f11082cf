-- A function that calls library functions (the plain way of
-- cliff_native.xeb).
local max, min = math.max, math.min

local function clamp(x, lim)
  return max(0, min(lim, (x * 3 - 5)))
end

local s = 0
for i = 1, 4000000 do s = s + clamp(i % 50, 100) end
print(s)
