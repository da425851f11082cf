-- replace/all on a string of N matches (the argument), 200 times: the twin of replace.xeb.
local s = string.rep("ab ", tonumber(arg[1]))
local n, t = 0, nil
for _ = 1, 200 do
  t = s:gsub("a", "x")
  n = n + #t
end
print(n .. " " .. t:sub(1, 6))
