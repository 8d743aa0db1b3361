texts = ["12", "x7", "42", "", "abc", "7", "3.5", "100"]


class Found(Exception):
    pass


def check(n):
    if n % 7 == 3:
        raise ValueError("bad %d" % n)
    return n


def deep(n):
    if n == 0:
        return 100 // n
    return 1 + deep(n - 1)


def first_over(blk, lim):
    for x in blk:
        if x > lim:
            return x
    return 0


def pair(target):
    try:
        for i in range(1, 21):
            for j in range(1, 21):
                if i * j == target:
                    raise Found(i + j)
        return 0
    except Found as f:
        return f.args[0]


nums = [3, 8, 1, 9, 4, 12, 7, 2]
parsed = bad = msgs = checked = zeros = over = pairs = 0
for i in range(1, 20001):
    for s in texts:
        try:
            parsed += int(s)
        except ValueError:
            bad += 1
    try:
        checked += check(i)
    except ValueError as e:
        msgs += len(str(e))
    try:
        100 // (i % 5)
    except ZeroDivisionError:
        zeros += 1
    try:
        deep(i % 20)
    except ZeroDivisionError:
        zeros += 1
    over += first_over(nums, i % 13)
    pairs += pair(i % 41 + 1)
print(parsed, bad, msgs, checked, zeros, over, pairs)
