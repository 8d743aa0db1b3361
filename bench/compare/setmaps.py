seed = 7


def rand(n):
    global seed
    seed = (seed * 75 + 74) % 65537
    return seed % n


def unique(xs):
    return list(dict.fromkeys(xs))


def main():
    a, b = [], []
    for _ in range(3000):
        a.append(rand(5000))
        b.append(rand(5000))
    names = ["k" + str(rand(1500)) for _ in range(2000)]
    total = 0
    for _ in range(60):
        sa, sb = set(a), set(b)
        total += (len(unique(a)) + len(unique(a + b)) + len([x for x in unique(a) if x in sb])
                  + len([x for x in unique(a) if x not in sb])
                  + len([x for x in unique(a) if x not in sb] + [x for x in unique(b) if x not in sa])
                  + len(unique(names)))
    sa, sb = set(a), set(b)
    both = [x for x in unique(a) if x in sb]
    only = [x for x in unique(a) if x not in sb] + [x for x in unique(b) if x not in sa]
    counts = {}
    for x in a:
        n = counts.get(x)
        if n is not None:
            counts[x] = n + 1
        else:
            counts[x] = 1
    hits = 0
    for _ in range(100):
        for y in b:
            n = counts.get(y)
            if n is not None:
                hits += n
    squares = {}
    for i in range(1, 5001):
        squares[i] = i * i % 1000
    total_sq = 0
    for _ in range(40):
        for i in range(1, 5001):
            total_sq += squares[i]
    print(total, len(both), both[0], only[-1], len(counts), hits, total_sq)


main()
