# A stack-machine interpreter running a bytecode loop (twin of stackvm.xeb).
n = 400000
source = [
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
]


def assemble(source):
    code, labels = [], {}
    for x in source:
        if isinstance(x, str) and x.endswith(":"):
            labels[x[:-1]] = len(code)
        else:
            code.append(x)
    for i, op in enumerate(code):
        if op in ("jmp", "jz", "call"):
            code[i + 1] = labels[code[i + 1]]
    return code


def run(code):
    pc = 0
    stack, vars, calls = [], [0] * 8, []
    while True:
        op = code[pc]
        pc += 1
        if op == "push":
            stack.append(code[pc])
            pc += 1
        elif op == "load":
            stack.append(vars[code[pc]])
            pc += 1
        elif op == "store":
            vars[code[pc]] = stack.pop()
            pc += 1
        elif op == "dup":
            stack.append(stack[-1])
        elif op == "swap":
            b = stack.pop()
            a = stack.pop()
            stack.append(b)
            stack.append(a)
        elif op == "add":
            b = stack.pop()
            a = stack.pop()
            stack.append(a + b)
        elif op == "mul":
            b = stack.pop()
            a = stack.pop()
            stack.append(a * b)
        elif op == "mod":
            b = stack.pop()
            a = stack.pop()
            stack.append(a % b)
        elif op == "lt":
            b = stack.pop()
            a = stack.pop()
            stack.append(1 if a < b else 0)
        elif op == "jmp":
            pc = code[pc]
        elif op == "jz":
            if stack.pop() == 0:
                pc = code[pc]
            else:
                pc += 1
        elif op == "call":
            calls.append(pc + 1)
            pc = code[pc]
        elif op == "ret":
            pc = calls.pop()
        elif op == "halt":
            return stack.pop()


print(run(assemble(source)))
