-- Words compared pairwise under each case rule: the twin of strcmp.xeb.
-- Lua's comparisons see case, so the ones that ignore it compare the
-- lower-cased words, as a user writes it.
local seed = 7
local letters = "abcABC"
local words = {}
for _ = 1, 60000 do
  seed = (seed * 75 + 74) % 65537
  local w = ""
  for _ = 1, 2 + seed % 4 do
    seed = (seed * 75 + 74) % 65537
    local k = seed % 6 + 1
    w = w .. letters:sub(k, k)
  end
  words[#words + 1] = w
end
local lt, eq, same, first_lt = 0, 0, 0, 0
for _ = 1, 40 do
  local prev = words[1]
  for i = 2, #words do
    local w = words[i]
    if prev:lower() < w:lower() then lt = lt + 1 end
    if prev:lower() == w:lower() then eq = eq + 1 end
    if prev == w then same = same + 1 end
    if prev:sub(1, 1) < w:sub(1, 1) then first_lt = first_lt + 1 end
    prev = w
  end
end
print(lt, eq, same, first_lt)
