from functools import cmp_to_key


class Rec:
    def __init__(self, k1, k2):
        self.k1, self.k2, self.v = k1, k2, 0


def main():
    n = 12000
    blocks, objs, maps = [], [], []
    for i in range(1, n + 1):
        a = i * 37 % 100
        b = i * 7919 % 20011
        blocks.append([a, b, 0])
        objs.append(Rec(a, b))
        maps.append({"k1": a, "k2": b, "v": 0})

    def by_block(x, y):
        if x[0] == y[0]:
            return -1 if x[1] > y[1] else 1
        return -1 if x[0] < y[0] else 1

    def by_object(x, y):
        if x.k1 == y.k1:
            return -1 if x.k2 > y.k2 else 1
        return -1 if x.k1 < y.k1 else 1

    def by_map(x, y):
        if x["k1"] == y["k1"]:
            return -1 if x["k2"] > y["k2"] else 1
        return -1 if x["k1"] < y["k1"] else 1

    for _ in range(2):
        for pos, r in enumerate(sorted(blocks, key=cmp_to_key(by_block)), 1):
            r[2] += pos
        for pos, r in enumerate(sorted(objs, key=cmp_to_key(by_object)), 1):
            r.v += pos
        for pos, r in enumerate(sorted(maps, key=cmp_to_key(by_map)), 1):
            r["v"] += pos
    total = 0
    for i in range(1, n + 1):
        total = (total + i * blocks[i - 1][2] + i * objs[i - 1].v + i * maps[i - 1]["v"]) % 1000003
    print(total)


main()
