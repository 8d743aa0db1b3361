def quicksort(a, lo, hi):
    while lo < hi:
        pivot = a[(lo + hi) // 2]
        i, j = lo, hi
        while i <= j:
            while a[i] < pivot:
                i += 1
            while a[j] > pivot:
                j -= 1
            if i <= j:
                a[i], a[j] = a[j], a[i]
                i += 1
                j -= 1
        if j - lo < hi - i:
            quicksort(a, lo, j)
            lo = i
        else:
            quicksort(a, i, hi)
            hi = j


def main():
    n = 300000
    seed = 42
    a = []
    for _ in range(n):
        seed = (seed * 8121 + 28411) % 134456
        a.append(seed)
    quicksort(a, 0, n - 1)
    ordered = all(a[i] <= a[i + 1] for i in range(n - 1))
    print("ordered" if ordered else "unordered", a[0], a[n // 2], a[-1])


main()
