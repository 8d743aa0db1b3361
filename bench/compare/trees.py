def make(depth):
    if depth == 0:
        return (None, None)
    return (make(depth - 1), make(depth - 1))


def check(tree):
    left, right = tree
    if left is None:
        return 1
    return 1 + check(left) + check(right)


def main():
    max_depth = 15
    long_lived = make(max_depth)
    total = 0
    for depth in range(4, max_depth + 1, 2):
        rounds = 2 ** (max_depth - depth + 4)
        for _ in range(rounds):
            total += check(make(depth))
    print(total, check(long_lived))


main()
