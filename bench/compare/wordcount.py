def main():
    syllables = ["ka", "lo", "mi", "ne", "ru", "sa", "to", "vi", "ze", "po"]
    seed = 7
    words = []
    for _ in range(400000):
        seed = (seed * 8121 + 28411) % 134456
        n = seed % 4 + 1
        w = ""
        k = seed // 16
        for _ in range(n):
            w += syllables[k % 10]
            k //= 10
        words.append(w)
    text = " ".join(words)

    counts = {}
    for w in text.split(" "):
        counts[w] = counts.get(w, 0) + 1
    top = max(counts.values())
    print(len(counts), top, counts["kalo"])


main()
