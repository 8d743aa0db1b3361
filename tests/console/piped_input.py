#!/usr/bin/env python3
"""The console on standard input that is a pipe: long lines, characters cut
by the reads, malformed UTF-8, a block continued over lines and the end of
input. Where strace is installed, the reads of standard input are counted
too: a line is read a block at a time, not a byte at a time.
    python3 piped_input.py ZOT"""
import os
import shutil
import subprocess
import sys
import tempfile

zot = os.path.abspath(sys.argv[1])

EUROS = 300000  # 900,000 bytes of three-byte characters: reads end inside some
ASCII = 1000000
lines = [
    b's: "' + "\u20ac".encode() * EUROS + b'"',
    b'print [length? s  length? unique s  to integer! first s]',
    b'a: "' + b"a" * ASCII + b'"',
    b'print length? a',
    # A sequence cut by a quote, and a byte no sequence starts with.
    b'm: "x\xe2\x82" print [length? m  to integer! second m]',
    b'n: "\xff" print to integer! first n',
    b'print length? [1',
    b'2]',
    b'print "the last line has no line feed"',
]
data = b"\n".join(lines)
expected = [
    "%d 1 8364" % EUROS,
    "%d" % ASCII,
    "2 65533",
    "65533",
    "2",
    "the last line has no line feed",
]


def run(prefix=()):
    with tempfile.TemporaryDirectory() as home:
        # Popen and a write of its own: the data goes through a pipe.
        child = subprocess.Popen(list(prefix) + [zot], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, env=dict(os.environ, HOME=home), cwd=home)
        out, err = child.communicate(data)
    return child.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


failed = False
status, out, err = run()
shown = [line for line in out.split("\n\n", 1)[-1].splitlines() if not line.startswith("== ")]
if status != 0 or shown != expected:
    print("piped session differs (status %d)\n--- expected\n%s\n--- actual\n%s\n%s"
          % (status, "\n".join(expected), "\n".join(shown), err))
    failed = True

strace = shutil.which("strace")
if strace and not failed:
    with tempfile.NamedTemporaryFile(mode="r") as log:
        # The interpreter runs on a thread of its own: -f follows it.
        status, out, err = run([strace, "-f", "-qq", "-e", "trace=read", "-o", log.name])
        reads = sum(1 for line in log if "read(0," in line)
    # About 1.9 MB: a few dozen reads of a block each, not one per byte.
    if status != 0 or reads > 1000:
        print("standard input read in %d reads (status %d)\n%s" % (reads, status, err))
        failed = True
    else:
        print("standard input read in %d reads" % reads)
elif not strace:
    print("strace not installed: the reads are not counted")

sys.exit(1 if failed else 0)
