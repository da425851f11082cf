# A tokenizer and a recursive-descent calculator over strings (twin of
# calc.xeb).
seed = 5


def next_random(n):
    global seed
    seed = (seed * 75 + 74) % 65537
    return seed % n


def gen_expr(depth, out):
    if depth == 0 or next_random(4) == 0:
        out.append(str(next_random(1000)))
    else:
        k = next_random(4)
        if k == 0:
            out.append("(")
            gen_expr(depth - 1, out)
            out.append(")")
        elif k == 1:
            out.append("-")
            gen_expr(depth - 1, out)
        else:
            gen_expr(depth - 1, out)
            out.append((" + ", " - ", " * ")[next_random(3)])
            gen_expr(depth - 1, out)
    return out


def tokenize(text):
    tokens = []
    i = 0
    while i < len(text):
        c = text[i]
        if "0" <= c <= "9":
            n = 0
            while i < len(text) and "0" <= text[i] <= "9":
                n = n * 10 + (ord(text[i]) - 48)
                i += 1
            tokens.append(n)
        else:
            if c != " ":
                tokens.append(c)
            i += 1
    tokens.append(None)
    return tokens


tokens = []
pos = 0


def peek():
    return tokens[pos]


def parse_expr():
    global pos
    v = parse_term()
    while peek() == "+" or peek() == "-":
        op = peek()
        pos += 1
        v = v + parse_term() if op == "+" else v - parse_term()
        v %= 10007
    return v


def parse_term():
    global pos
    v = parse_factor()
    while peek() == "*":
        pos += 1
        v = (v * parse_factor()) % 10007
    return v


def parse_factor():
    global pos
    t = peek()
    pos += 1
    if isinstance(t, int):
        return t
    if t == "-":
        return (-parse_factor()) % 10007
    if t == "(":
        v = parse_expr()
        pos += 1
        return v
    return None


def evaluate(text):
    global tokens, pos
    tokens = tokenize(text)
    pos = 0
    return parse_expr()


exprs = ["".join(gen_expr(9, [])) for _ in range(200)]
chars = sum(len(e) for e in exprs)
total = 0
for _ in range(600):
    for e in exprs:
        total = (total + evaluate(e)) % 1000000
print(len(exprs), chars, total)
