#!/usr/bin/env python3
"""The README's first steps typed into the console: in its code blocks, each
line after ">> " is typed, and the other lines are what the console must show
(trailing spaces and blank lines aside).
    python3 readme_steps.py ZOT README.md"""
import os
import subprocess
import sys
import tempfile

zot, readme = os.path.abspath(sys.argv[1]), sys.argv[2]
with open(readme, encoding="utf-8") as f:
    section = f.read().split("\n## First steps\n", 1)[1].split("\n## ", 1)[0]

typed, expected = [], []
for line in section.splitlines():
    if line.startswith("    >> "):
        typed.append(line[7:])
    elif line.startswith("    ") and line.strip():
        expected.append(line[4:].rstrip())

with tempfile.TemporaryDirectory() as home:
    run = subprocess.run([zot], input="\n".join(typed) + "\n", capture_output=True, text=True,
                         env=dict(os.environ, HOME=home), cwd=home)
shown = run.stdout.split("\n\n", 1)[1]  # after the banner
actual = [line.rstrip() for line in shown.splitlines() if line.strip()]

if run.returncode != 0 or actual != expected:
    print("README first steps differ from the console (status %d)" % run.returncode)
    print("--- README\n" + "\n".join(expected) + "\n--- console\n" + "\n".join(actual) + "\n" + run.stderr)
    sys.exit(1)
