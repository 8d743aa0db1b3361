"""What a terminal shows, for the View's pseudo-terminal tests.

`Screen` takes every byte a program writes (text, cursor moves, erases, SGR
sequences, the alternate screen) and keeps each cell's character with the
style it ended with: its colours and attributes, however the sequences
reached them. Tests read the screen as a user sees it, never the sequences
of a frame.

`Terminal` is a view_pty Session of a given size whose output goes through
a screen model; it answers the program's cursor position queries with where
the model's cursor stands. Waits poll the model with a deadline.
"""

import os
import re
import tempfile
import unicodedata
from collections import namedtuple

import view_pty
from view_pty import ALT_OFF, ALT_ON, DEADLINE, HIDE, MOUSE_OFF, MOUSE_ON, SHOW, Session

KEYS = {
    "tab": "\t", "backtab": "\x1b[Z", "enter": "\r", "esc": "\x1b", "space": " ",
    "backspace": "\x7f", "left": "\x1b[D", "right": "\x1b[C", "up": "\x1b[A",
    "down": "\x1b[B", "home": "\x1b[H", "end": "\x1b[F", "ctrl-c": "\x03",
}

ATTRIBUTES = {1: "bold", 2: "dim", 3: "italic", 4: "underline", 5: "blink", 7: "reverse", 8: "hidden", 9: "strike"}
OFF = {22: ("bold", "dim"), 23: ("italic",), 24: ("underline",), 25: ("blink",), 27: ("reverse",),
       28: ("hidden",), 29: ("strike",)}


class Style(namedtuple("Style", "fg bg attrs")):
    """A cell's colours as the SGR parameters that set them (None: the
    terminal's default), and its attributes by name."""

    def has(self, attribute):
        return attribute in self.attrs


PLAIN = Style(None, None, frozenset())
BLANK = (" ", PLAIN)


def char_width(ch):
    if unicodedata.combining(ch):
        return 0
    return 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1


class Screen:
    TOKEN = re.compile(r"\x1b\[([?]?)([0-9;]*)([A-Za-z@])|\x1b\][^\x07]*(?:\x07|\x1b\\)|\x1b[=>78()][0-9A-Za-z]?|(.)",
                       re.S)
    # A read can end inside a sequence: its start waits for the next read.
    PARTIAL = re.compile(r"\x1b(\[[?]?[0-9;]*|\][^\x07]*)?\Z")

    def __init__(self, cols=80, rows=24):
        self.cols, self.rows = cols, rows
        self.x = self.y = 0
        self.pending_wrap = False
        self.style = PLAIN
        self.main = None
        self.cursor_shown = True
        self.mouse = False
        self.overflow = []  # characters a real terminal would wrap to the next row
        self.pending = ""
        self.cells = self.blank()

    def blank(self):
        return [[BLANK] * self.cols for _ in range(self.rows)]

    def resize(self, cols, rows):
        cells = self.blank_of(cols, rows)
        for r in range(min(rows, self.rows)):
            cells[r][:min(cols, self.cols)] = self.cells[r][:min(cols, self.cols)]
        self.cols, self.rows, self.cells = cols, rows, cells
        self.x, self.y = min(self.x, cols - 1), min(self.y, rows - 1)

    @staticmethod
    def blank_of(cols, rows):
        return [[BLANK] * cols for _ in range(rows)]

    def feed(self, text):
        text = self.pending + text
        m = self.PARTIAL.search(text)
        self.pending = text[m.start():] if m else ""
        if m:
            text = text[:m.start()]
        for m in self.TOKEN.finditer(text):
            if m.group(4) is not None:
                self.char(m.group(4))
            elif m.group(3):
                self.csi(m.group(1), m.group(2), m.group(3))

    def line_feed(self):
        if self.y == self.rows - 1:
            self.cells = self.cells[1:] + [[BLANK] * self.cols]
        else:
            self.y += 1

    def char(self, ch):
        if ch == "\r":
            self.x, self.pending_wrap = 0, False
        elif ch == "\n":
            self.line_feed()
            self.pending_wrap = False
        elif ch == "\b":
            self.x, self.pending_wrap = max(0, self.x - 1), False
        elif ch >= " ":
            w = char_width(ch)
            if w == 0:
                return
            if self.pending_wrap or self.x + w > self.cols:
                self.overflow.append((self.y, ch))
                self.x, self.pending_wrap = 0, False
                self.line_feed()
            self.cells[self.y][self.x] = (ch, self.style)
            if w == 2:
                self.cells[self.y][self.x + 1] = ("", self.style)
            self.x += w
            if self.x >= self.cols:
                self.x, self.pending_wrap = self.cols - 1, True

    def sgr(self, args):
        fg, bg, attrs = self.style.fg, self.style.bg, set(self.style.attrs)
        nums = [int(a) if a else 0 for a in args.split(";")] if args else [0]
        i = 0
        while i < len(nums):
            n = nums[i]
            if n == 0:
                fg, bg, attrs = None, None, set()
            elif n in ATTRIBUTES:
                attrs.add(ATTRIBUTES[n])
            elif n in OFF:
                attrs.difference_update(OFF[n])
            elif 30 <= n <= 37 or 90 <= n <= 97:
                fg = str(n)
            elif 40 <= n <= 47 or 100 <= n <= 107:
                bg = str(n)
            elif n == 39:
                fg = None
            elif n == 49:
                bg = None
            elif n in (38, 48):
                take = 3 if nums[i + 1:i + 2] == [5] else 5
                value = ";".join(str(v) for v in nums[i:i + take])
                i += take - 1
                if n == 38:
                    fg = value
                else:
                    bg = value
            i += 1
        self.style = Style(fg, bg, frozenset(attrs))

    def csi(self, private, args, cmd):
        nums = [int(a) if a else 0 for a in args.split(";")] if args else []
        n = nums[0] if nums and nums[0] else 1
        if private:
            modes = args.split(";")
            on = cmd == "h"
            if "1049" in modes:
                self.pending_wrap = False
                if on:
                    self.main = (self.cells, self.x, self.y)
                    self.cells = self.blank()
                elif self.main:
                    self.cells, self.x, self.y = self.main
                    self.main = None
            if "25" in modes:
                self.cursor_shown = on
            if "1000" in modes:
                self.mouse = on
            return
        if cmd != "m":
            self.pending_wrap = False
        if cmd == "A":
            self.y = max(0, self.y - n)
        elif cmd == "B":
            self.y = min(self.rows - 1, self.y + n)
        elif cmd == "C":
            self.x = min(self.cols - 1, self.x + n)
        elif cmd == "D":
            self.x = max(0, self.x - n)
        elif cmd == "G":
            self.x = min(self.cols, max(1, n)) - 1
        elif cmd in "Hf":
            self.y = min(self.rows, max(1, nums[0] if nums else 1)) - 1
            self.x = min(self.cols, max(1, nums[1] if len(nums) > 1 else 1)) - 1
        elif cmd == "J":
            what = nums[0] if nums else 0
            if what == 2:
                self.cells = self.blank()
            elif what == 0:
                self.cells[self.y][self.x:] = [BLANK] * (self.cols - self.x)
                for r in range(self.y + 1, self.rows):
                    self.cells[r] = [BLANK] * self.cols
        elif cmd == "K":
            what = nums[0] if nums else 0
            if what == 0:
                self.cells[self.y][self.x:] = [BLANK] * (self.cols - self.x)
            elif what == 2:
                self.cells[self.y] = [BLANK] * self.cols
        elif cmd == "m":
            self.sgr(args)

    # ---- reading the screen

    def line(self, row):
        return "".join(c for c, _ in self.cells[row]).rstrip()

    def text(self):
        return "\n".join(self.line(r) for r in range(self.rows))

    def find(self, text):
        """The (column, row) where text starts on the screen, or None."""
        for r in range(self.rows):
            c = self.row_text(r).find(text)
            if c >= 0:
                return self.column_of(r, c), r
        return None

    def row_text(self, row):
        return "".join(c for c, _ in self.cells[row])

    def column_of(self, row, index):
        # Continuation cells hold "": a text index is not always a column.
        column = 0
        for c, _ in self.cells[row]:
            if index <= 0:
                break
            index -= len(c)
            column += 1
        return column

    def look(self, column, row):
        """The style the cell ended with."""
        return self.cells[row][column][1]

    def looks(self, text):
        """The styles of the cells of text where it shows; None when it does not."""
        at = self.find(text)
        if at is None:
            return None
        column, row = at
        return [self.look(column + i, row) for i in range(len(text))]


class Terminal(Session):
    """A script (its text, or a file; neither: the console) on a fresh
    pseudo-terminal of cols x rows, its output taken by a screen model that
    answers cursor position queries."""

    def __init__(self, script_text=None, ready="", *args, script=None, cols=80, rows=24, program=None):
        self.screen = Screen(cols, rows)
        self.seen = set()  # every row's text as each read left it
        self.size = (cols, rows)
        self.path = None
        if script_text is not None:
            fd, self.path = tempfile.mkstemp(suffix=".zot")
            with os.fdopen(fd, "w") as f:
                f.write("Zot []\n" + script_text)
            script = self.path
        # No script: the console. The terminal's size is set before the
        # program starts.
        command = ([script] if script else []) + list(args)
        super().__init__("-c", 'stty rows %d cols %d; exec "$0" "$@"' % (rows, cols), program or view_pty.ZOT,
                         *command, program="sh", ready=ready)

    def on_output(self, text):
        # Each cursor query is answered with where the cursor stands at that
        # query, not after what follows it in the same read.
        parts = text.split("\x1b[6n")
        for i, part in enumerate(parts):
            self.screen.feed(part)
            if i + 1 < len(parts):
                os.write(self.fd, ("\x1b[%d;%dR" % (self.screen.y + 1, self.screen.x + 1)).encode())
        self.seen.update(self.screen.line(r) for r in range(self.screen.rows))

    def keys(self, *names):
        for k in names:
            os.write(self.fd, KEYS.get(k, k).encode())

    def click(self, column, row):
        """A left click at a 0-based cell of the screen."""
        os.write(self.fd, b"\x1b[<0;%d;%dM\x1b[<0;%d;%dm" % (column + 1, row + 1, column + 1, row + 1))

    def wait(self, test, what):
        with self.cond:
            if not self.cond.wait_for(lambda: test(self.screen) or self.closed, DEADLINE) or not test(self.screen):
                raise AssertionError("waited for %s; screen:\n%s\ntranscript tail:\n%r"
                                     % (what, self.screen.text(), self.transcript[-1500:]))

    def shows(self, text):
        self.wait(lambda s: s.find(text) is not None, repr(text))
        return self.screen.find(text)

    def printed(self, pattern, start=0):
        """Waits for the pattern in the transcript from start on; the end of the match."""
        rx = re.compile(pattern)
        found = []

        def test(_):
            m = rx.search(self.transcript, start)
            if m:
                found.append(m)
            return bool(m)

        self.wait(test, "the output %r" % pattern)
        return found[-1].end()

    def end(self, test, status=0, edge=True):
        """Waits for the program's end and checks the terminal came back;
        with edge, that nothing went past the right edge."""
        code, settings_after = self.finish()
        if self.path:
            os.unlink(self.path)
        test.assertEqual(code, status, self.transcript[-2000:])
        test.assertEqual(settings_after, self.settings_before, "stty settings differ")
        t = self.transcript
        if MOUSE_ON in t:
            test.assertIn(MOUSE_OFF, t[t.rindex(MOUSE_ON):])
        if HIDE in t:
            test.assertIn(SHOW, t[t.rindex(HIDE):])
        if ALT_ON in t:
            test.assertIn(ALT_OFF, t[t.rindex(ALT_ON):])
            test.assertIsNone(self.screen.main, "still on the alternate screen")
        # Nothing of the program's written past the right edge (the shell's
        # own lines around it may wrap).
        if edge:
            program = Screen(self.size[0], self.size[1])
            program.feed(t[t.index("\n") + 1:t.rindex("status=")])
            test.assertEqual(program.overflow, [], "written past the right edge")
        return t
