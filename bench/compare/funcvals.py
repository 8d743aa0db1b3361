def twice(f, x):
    return f(f(x))

def sum_over(f, n):
    s = 0
    for i in range(1, n + 1):
        s = s + f(i)
    return s

class Holder:
    def __init__(self, f, g):
        self.f = f
        self.g = g

total = 0
for r in range(1, 10001):
    k = r % 10
    add_k = lambda x, k=k: x + k
    scale = lambda x, k=k: x * (k + 1)
    fs = [add_k, scale, lambda x: x - 1]
    holder = Holder(scale, add_k)
    for i in range(1, 21):
        total = total + add_k(i)
        total = total + scale(i)
        g = fs[i % 3]
        total = total + g(i)
        total = total + fs[1](i)
        total = total + holder.f(i)
        total = total + twice(add_k, i)
    total = total + sum_over(scale, 10)
    total = total % 1000003
print(total)
