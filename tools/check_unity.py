#!/usr/bin/env python3
"""Fails when files compiled together in one unity batch could see each other's
file-local names.

A unity batch is one translation unit made of several source files, so what a
file keeps to itself (static functions, anonymous namespaces, using-directives
at namespace scope, macros) reaches the files after it. A duplicate
definition is a compile error, but two file-local overloads of one name are
not: a call may silently pick the other file's function. So this refuses, in
every batch:
  - a file-local function name defined in two of its files;
  - a file-local function name of one file called unqualified in another;
  - a using-directive at namespace scope;
  - a macro a file leaves defined whose name another file of the batch uses.
A file that clashes is kept out of the batches (ZOT_UNITY_SKIP in
CMakeLists.txt, with its reason) or its file-local name renamed.

Usage: check_unity.py STAMP UNITY_FILE...  (the unity sources CMake wrote:
each #includes the batch's files, in order).
"""
import re
import sys

IDENT = re.compile(r"[A-Za-z_]\w*")
NOT_NAMES = {"decltype", "alignas", "noexcept", "sizeof", "alignof", "static_assert", "requires",
             "__attribute__", "operator", "if", "for", "while", "switch", "return"}

CALL_AFTER = {"return", "else", "case", "throw", "new", "delete", "co_return", "co_yield", "co_await", "not", "and",
              "or", "do", "const", "constexpr", "auto"}


def strip(text):
    """The code without comments, string and character literals (kept as
    empty quotes); preprocessor lines are blanked but kept for macros."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            out.append(" ")
            i = n if j < 0 else j + 2
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if m:
                end = text.find(")" + m.group(1) + '"', i)
                i = n if end < 0 else end + len(m.group(1)) + 2
                out.append('""')
            else:
                out.append(c)
                i += 1
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():  # a digit separator
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def drop_balanced(text, open_, close):
    """text with every balanced open_...close group (after `template`) removed."""
    out, depth = [], 0
    for c in text:
        if c == open_:
            depth += 1
        elif c == close and depth:
            depth -= 1
        elif depth == 0:
            out.append(c)
    return "".join(out)


def function_name(statement):
    s = re.sub(r"\btemplate\s*<", "template<", statement)
    while "template<" in s:
        k = s.index("template<")
        depth, j = 0, k + 8
        while j < len(s):
            if s[j] == "<":
                depth += 1
            elif s[j] == ">":
                depth -= 1
                if depth == 0:
                    break
            j += 1
        s = s[:k] + s[j + 1:]
    s = re.sub(r"\[\[.*?\]\]", " ", s)
    s = re.sub(r"__attribute__\s*\(\(.*?\)\)", " ", s)
    if "(" not in s or ("=" in s and s.index("=") < s.index("(")):
        return None
    for m in re.finditer(r"([A-Za-z_]\w*)\s*\(", s):
        name = m.group(1)
        if name in NOT_NAMES or re.fullmatch(r"[A-Z][A-Z0-9_]*", name):  # a macro's use
            if name == "operator":
                return None
            continue
        return name
    return None


class FileFacts:
    def __init__(self, path):
        self.path = path
        with open(path, encoding="utf-8", errors="replace") as f:
            raw = f.read()
        code = strip(raw)
        self.local_functions = set()  # (name, namespace, found by ADL)
        self.using_directives = []
        self.macros = set()
        lines = code.split("\n")
        plain = []
        for line in lines:
            t = line.strip()
            if t.startswith("#"):
                m = re.match(r"#\s*define\s+(\w+)", t)
                if m:
                    self.macros.add(m.group(1))
                m = re.match(r"#\s*undef\s+(\w+)", t)
                if m:
                    self.macros.discard(m.group(1))
                plain.append("")
            else:
                plain.append(line)
        body = "\n".join(plain)
        self.words = set(IDENT.findall(body))
        self.calls = []  # (name, namespace) of each unqualified call
        self._scan(body)

    def _scan(self, body):
        # Each open brace: ('ns', names) for a named namespace, ('anon',),
        # ('link',) for extern "C", ('other',) for a class, a function or an
        # initialiser.
        stack = []
        start = 0
        for i, c in enumerate(body):
            if c not in "{};":
                continue
            statement = body[start:i].strip()
            namespace = "::".join(n for k in stack if k[0] == "ns" for n in k[1])
            for m in re.finditer(r"(^|[^\w.:>])([A-Za-z_]\w*)\s*\(", statement):
                # `Type name(...)` declares a variable (after a keyword it is a call).
                before = re.search(r"(\w+)\s*$", statement[:m.start(2)])
                if before and before.group(1) not in CALL_AFTER:
                    continue
                self.calls.append((m.group(2), namespace))
            at_namespace_scope = all(k[0] != "other" for k in stack)
            local = any(k[0] == "anon" for k in stack)
            if c == "{":
                m = re.fullmatch(r"(inline\s+)?namespace\s*([\w:]*)(\s*\[\[.*\]\])?", statement)
                if m and not m.group(2):
                    stack.append(("anon",))
                elif m:
                    stack.append(("ns", m.group(2).split("::")))
                elif re.fullmatch(r'extern\s*""', statement):
                    stack.append(("link",))
                else:
                    if at_namespace_scope:
                        self._declaration(statement, local, namespace)
                    stack.append(("other",))
            elif c == "}":
                if stack:
                    stack.pop()
            else:
                if at_namespace_scope:
                    if re.match(r"using\s+namespace\b", statement):
                        self.using_directives.append(statement)
                    else:
                        self._declaration(statement, local, namespace)
            start = i + 1

    def _declaration(self, statement, local, namespace):
        if not statement:
            return
        words = statement.split()
        is_static = "static" in words[:4] and not statement.startswith("static_assert")
        if not (local or is_static):
            return
        if re.match(r"(template\s*<.*>\s*)?(struct|class|union|enum)\b", statement, re.S):
            return
        name = function_name(statement)
        if name:
            # A static function outside an anonymous namespace is also found
            # by argument-dependent lookup, from any namespace.
            self.local_functions.add((name, namespace, is_static and not local))


def within(inner, outer):
    """Whether code in namespace inner sees names of namespace outer."""
    return outer == "" or inner == outer or inner.startswith(outer + "::")


def check_batch(paths):
    facts = [FileFacts(p) for p in paths]
    faults = set()
    for f in facts:
        for u in f.using_directives:
            faults.add(f"{f.path}: '{u}' at namespace scope reaches the files after it")
    for i, a in enumerate(facts):
        for j, b in enumerate(facts):
            if i == j:
                continue
            for name, space, adl in a.local_functions:
                if i < j and any(n == name and s == space for n, s, _ in b.local_functions):
                    faults.add(f"{a.path} and {b.path}: both define a file-local '{name}' in '{space}'")
                for call, where in b.calls:
                    if call != name or not (adl or within(where, space)):
                        continue
                    # The other file's own function of that name, nearer the
                    # call, hides this one.
                    if any(n == name and len(s) > len(space) and within(where, s) for n, s, _ in b.local_functions):
                        continue
                    faults.add(f"{b.path} calls '{name}' in '{where}', which sees a file-local '{name}' of {a.path}")
            if i < j:
                for name in sorted(a.macros & b.words):
                    faults.add(f"{a.path} leaves macro '{name}' defined, which {b.path} uses")
    return sorted(faults)


def batches(unity_files):
    for u in unity_files:
        with open(u) as f:
            paths = re.findall(r'#include\s+"([^"]+)"', f.read())
        yield u, paths


def main():
    stamp, unity_files = sys.argv[1], sys.argv[2:]
    faults = []
    for u, paths in batches(unity_files):
        for fault in check_batch(paths):
            faults.append(f"{u}: {fault}")
    if faults:
        print("Unity batches whose files would see each other's file-local names:", file=sys.stderr)
        for fault in faults:
            print("  " + fault, file=sys.stderr)
        print("Keep such a file out of the batches (ZOT_UNITY_SKIP in CMakeLists.txt, with the reason)"
              " or rename the file-local name.", file=sys.stderr)
        return 1
    with open(stamp, "w") as f:
        f.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
