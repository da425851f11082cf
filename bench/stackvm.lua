-- A stack-machine interpreter running a bytecode loop (twin of stackvm.xeb).
local n = 400000
local source = {
        "push", 0, "store", 2,
        "push", 0, "store", 1,
    "loop:",
        "load", 1, "push", n, "lt", "jz", "done",
        "load", 1, "call", "f",
        "load", 2, "add", "store", 2,
        "load", 1, "push", 1, "add", "store", 1,
        "jmp", "loop",
    "f:",
        "dup", "push", 7, "mod",
        "swap", "push", 11, "mod",
        "mul", "push", 1, "add",
        "ret",
    "done:",
        "load", 2, "halt",
}

local function assemble(source)
    local code, labels = {}, {}
    for _, x in ipairs(source) do
        if type(x) == "string" and x:sub(-1) == ":" then
            labels[x:sub(1, -2)] = #code + 1
        else
            code[#code + 1] = x
        end
    end
    for i = 1, #code do
        local op = code[i]
        if op == "jmp" or op == "jz" or op == "call" then
            code[i + 1] = labels[code[i + 1]]
        end
    end
    return code
end

local function run(code)
    local pc = 1
    local stack, vars, calls = {}, {0, 0, 0, 0, 0, 0, 0, 0}, {}
    while true do
        local op = code[pc]
        pc = pc + 1
        if op == "push" then
            stack[#stack + 1] = code[pc]; pc = pc + 1
        elseif op == "load" then
            stack[#stack + 1] = vars[code[pc]]; pc = pc + 1
        elseif op == "store" then
            vars[code[pc]] = table.remove(stack); pc = pc + 1
        elseif op == "dup" then
            stack[#stack + 1] = stack[#stack]
        elseif op == "swap" then
            local b = table.remove(stack); local a = table.remove(stack)
            stack[#stack + 1] = b; stack[#stack + 1] = a
        elseif op == "add" then
            local b = table.remove(stack); local a = table.remove(stack)
            stack[#stack + 1] = a + b
        elseif op == "mul" then
            local b = table.remove(stack); local a = table.remove(stack)
            stack[#stack + 1] = a * b
        elseif op == "mod" then
            local b = table.remove(stack); local a = table.remove(stack)
            stack[#stack + 1] = a % b
        elseif op == "lt" then
            local b = table.remove(stack); local a = table.remove(stack)
            stack[#stack + 1] = (a < b) and 1 or 0
        elseif op == "jmp" then
            pc = code[pc]
        elseif op == "jz" then
            if table.remove(stack) == 0 then pc = code[pc] else pc = pc + 1 end
        elseif op == "call" then
            calls[#calls + 1] = pc + 1; pc = code[pc]
        elseif op == "ret" then
            pc = table.remove(calls)
        elseif op == "halt" then
            return table.remove(stack)
        end
    end
end

print(run(assemble(source)))
