-- load-csv of a 4 MB file, three times: the twin of loadcsv.xeb, a reader of
-- the kind a Lua user writes (Lua has no CSV library): the whole text scanned
-- with string.find, a quoted field cut out whole and its doubled quotes undone
-- with gsub.
local function parse_csv(s)
  local rows, row, pos, n = {}, {}, 1, #s
  while pos <= n do
    local value
    if s:byte(pos) == 34 then
      local p, q = pos + 1, nil
      repeat
        q = assert(s:find('"', p, true), "unclosed quote")
        p = q + 2
      until s:byte(q + 1) ~= 34
      value = s:sub(pos + 1, q - 1):gsub('""', '"')
      pos = q + 1
    else
      local e = s:find("[,\r\n]", pos) or n + 1
      value = s:sub(pos, e - 1)
      pos = e
    end
    row[#row + 1] = value
    local d = s:byte(pos)
    if d == 44 then
      pos = pos + 1
    else
      rows[#rows + 1] = row
      row = {}
      if d == 13 and s:byte(pos + 1) == 10 then pos = pos + 2 else pos = pos + 1 end
    end
  end
  return rows
end

local path = arg[1]
local rows
for _ = 1, 3 do
  local f = assert(io.open(path, "rb"))
  rows = parse_csv(f:read("a"))
  f:close()
end
local fields, chars = 0, 0
for _, row in ipairs(rows) do
  fields = fields + #row
  for _, v in ipairs(row) do chars = chars + #v end
end
print(#rows .. " " .. fields .. " " .. chars)
