seed = 7


def rand(n):
    global seed
    seed = (seed * 75 + 74) % 65537
    return seed % n


def gen(d):
    if d == 0 or rand(3) == 0:
        return str(1 + rand(99))
    op = "+-*"[rand(3)]
    if rand(4) == 0:
        left = gen(d - 1)
        return "(" + left + op + gen(d - 1) + ")"
    left = gen(d - 1)
    return left + op + gen(d - 1)


def parse_expr(s, i):
    a, i = parse_term(s, i)
    while i < len(s) and s[i] in "+-":
        op = s[i]
        b, i = parse_term(s, i + 1)
        a = (a + b) % 10007 if op == "+" else (a - b + 10007) % 10007
    return a, i


def parse_term(s, i):
    a, i = parse_factor(s, i)
    while i < len(s) and s[i] == "*":
        b, i = parse_factor(s, i + 1)
        a = a * b % 10007
    return a, i


def parse_factor(s, i):
    if s[i] == "(":
        v, i = parse_expr(s, i + 1)
        return v, i + 1
    j = i
    while j < len(s) and s[j].isdigit():
        j += 1
    return int(s[i:j]), j


def main():
    exprs = [gen(7) for _ in range(500)]
    total = 0
    chars = 0
    for _ in range(60):
        for e in exprs:
            v, i = parse_expr(e, 0)
            total += v
            chars += len(e)
    print(len(exprs), chars, total)


main()
