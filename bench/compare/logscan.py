seed = 7


def rand(n):
    global seed
    seed = (seed * 75 + 74) % 65537
    return seed % n


def main():
    methods = ["GET", "POST", "PUT", "DELETE"]
    paths = ["/index.html", "/api/items", "/api/users", "/static/app.js", "/login"]
    codes = [200, 200, 200, 404, 500, 301]
    parts = []
    for _ in range(60000):
        date = "2024-0" + str(1 + rand(9)) + "-1" + str(rand(10))
        method = methods[rand(4)]
        path = paths[rand(5)]
        ident = rand(1000)
        code = codes[rand(6)]
        size = rand(20000)
        parts.append(f"{date} {method} {path}?id={ident} {code} {size}\n")
    text = "".join(parts)[:-1]
    by_status, by_method = {}, {}
    nbytes = ids = bad = 0
    for line in text.split("\n"):
        fields = line.split(" ")
        if len(fields) != 5 or "?id=" not in fields[2]:
            bad += 1
            continue
        date, method, target, code, size = fields
        path, ident = target.split("?id=", 1)
        if len(date) != 10 or not ident.isdigit() or len(code) != 3 or not code.isdigit() or not size.isdigit():
            bad += 1
            continue
        code = int(code)
        by_status[code] = by_status.get(code, 0) + 1
        by_method[method] = by_method.get(method, 0) + 1
        nbytes += int(size)
        ids += int(ident)
    print(by_status[200], by_status[404], by_method["POST"], nbytes, ids, bad)


main()
