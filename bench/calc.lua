-- A tokenizer and a recursive-descent calculator over strings (twin of
-- calc.xeb).
local seed = 5
local function next_random(n)
    seed = (seed * 75 + 74) % 65537
    return seed % n
end

local function gen_expr(depth, out)
    if depth == 0 or next_random(4) == 0 then
        out[#out + 1] = tostring(next_random(1000))
    else
        local k = next_random(4)
        if k == 0 then
            out[#out + 1] = "("
            gen_expr(depth - 1, out)
            out[#out + 1] = ")"
        elseif k == 1 then
            out[#out + 1] = "-"
            gen_expr(depth - 1, out)
        else
            gen_expr(depth - 1, out)
            out[#out + 1] = ({" + ", " - ", " * "})[1 + next_random(3)]
            gen_expr(depth - 1, out)
        end
    end
    return out
end

local function tokenize(text)
    local tokens = {}
    local i = 1
    while i <= #text do
        local c = text:sub(i, i)
        if c >= "0" and c <= "9" then
            local n = 0
            while i <= #text do
                c = text:sub(i, i)
                if c < "0" or c > "9" then break end
                n = n * 10 + (c:byte() - 48)
                i = i + 1
            end
            tokens[#tokens + 1] = n
        else
            if c ~= " " then tokens[#tokens + 1] = c end
            i = i + 1
        end
    end
    return tokens
end

local tokens, pos
local parse_expr

local function peek() return tokens[pos] end

local function parse_factor()
    local t = peek()
    pos = pos + 1
    if type(t) == "number" then
        return t
    elseif t == "-" then
        return (-parse_factor()) % 10007
    elseif t == "(" then
        local v = parse_expr()
        pos = pos + 1
        return v
    end
end

local function parse_term()
    local v = parse_factor()
    while peek() == "*" do
        pos = pos + 1
        v = (v * parse_factor()) % 10007
    end
    return v
end

parse_expr = function()
    local v = parse_term()
    while peek() == "+" or peek() == "-" do
        local op = peek()
        pos = pos + 1
        if op == "+" then v = v + parse_term() else v = v - parse_term() end
        v = v % 10007
    end
    return v
end

local function evaluate(text)
    tokens = tokenize(text)
    pos = 1
    return parse_expr()
end

local exprs = {}
for i = 1, 200 do exprs[i] = table.concat(gen_expr(9, {})) end
local chars = 0
for _, e in ipairs(exprs) do chars = chars + #e end
local total = 0
for _ = 1, 600 do
    for _, e in ipairs(exprs) do total = (total + evaluate(e)) % 1000000 end
end
print(#exprs .. " " .. chars .. " " .. total)
