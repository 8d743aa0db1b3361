def matrix(n):
    return [[(i - j) * (i + j) / (n * n) for j in range(n)] for i in range(n)]


def matmul(a, b):
    c = []
    for row in a:
        out = []
        for j in range(len(b[0])):
            s = 0.0
            for k in range(len(b)):
                s += row[k] * b[k][j]
            out.append(s)
        c.append(out)
    return c


def main():
    n = 180
    a = matrix(n)
    c = matmul(a, a)
    trace = 0.0
    for i in range(n):
        trace += c[i][i]
    print(round(trace * 1e3), round(c[n // 3][n // 2] * 1e6))


main()
