-- Building strings in a loop, in a function with locals: the twin of
-- strbuild.xeb.
local function describe(n)
  local s = "item "
  s = s .. n
  local code = n * 37 % 1009
  s = s .. ": code "
  s = s .. code
  s = s .. (n % 2 == 0 and " even" or " odd")
  s = s .. "\n"
  return s
end

local function report(count)
  local out = {}
  local total = 0
  for i = 1, count do
    out[#out + 1] = describe(i)
    if i % 1000 == 0 then
      total = total + #table.concat(out)
      out = {}
    end
  end
  return total + #table.concat(out)
end

print(report(1100000))
