-- A float function (the plain way of cliff_float.xeb).
local function poly(x)
  return (x * x * 0.5) - (x * 1.5) + 2.0
end

local s = 0.0
for i = 1, 6000000 do s = s + poly(i * 0.001) end
print(math.floor(s / 1000000))
