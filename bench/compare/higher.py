def map_list(f, items):
    out = []
    for x in items:
        out.append(f(x))
    return out


def keep(f, items):
    out = []
    for x in items:
        if f(x):
            out.append(x)
    return out


def fold(f, acc, items):
    for x in items:
        acc = f(acc, x)
    return acc


def square(x):
    return x * x


def add(a, b):
    return a + b


def main():
    nums = list(range(1, 1001))
    total = 0
    for r in range(1, 1501):
        squares = map_list(square, nums)
        odd = keep(lambda x: x % 2 == 1, squares)
        shifted = map_list(lambda x: x + r, odd)
        total += fold(add, 0, shifted) % 1000003
    print(total)


main()
