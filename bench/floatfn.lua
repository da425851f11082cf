-- A float loop in a function with typed arguments and a refinement: the twin
-- of floatfn.xeb (the refinement is a flag argument).
local function poly(x, squared)
  local y = x * x * 0.5 - x * 1.5 + 2.0
  if squared then return y * y else return y end
end

local function simpson(a, b, n, squared)
  local h = (b - a) / n
  local s = 0.0
  for i = 1, n + 1 do
    local x = (i - 1) * h + a
    local w
    if i == 1 or i == n + 1 then w = 1.0
    elseif i % 2 == 0 then w = 4.0
    else w = 2.0 end
    s = s + w * (squared and poly(x, true) or poly(x))
  end
  return s * h / 3.0
end

local total = 0.0
for k = 1, 300 do
  total = total + simpson(0, k / 100.0, 14000) + simpson(0.5, k / 100.0, 14000, true)
end
print(math.floor(total * 1000 + 0.5))
