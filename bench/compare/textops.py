def main():
    words = 0
    found = 0
    size = 0
    for i in range(1, 250001):
        line = f"item {i}: the quick brown fox jumps over {i * 7 % 1000} lazy dogs"
        loud = line.upper().replace("O", "0")
        parts = loud.split(" ")
        words += len(parts)
        if loud.find("F0X JUMPS 0VER 7") >= 0:
            found += 1
        size += len(loud)
    print(words, found, size)


main()
