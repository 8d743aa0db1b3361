#!/usr/bin/env python3
"""Windows made with the layout dialect, used on a pseudo-terminal of 80x24.

Each scenario is a script as users write it, run by `zot` (argv[1]) on a
fresh terminal through view_pty's Session. A small screen model takes every
byte the program writes (cursor moves, erases, text with its colours, the
alternate screen), so the checks read what the user sees; the scenario then
checks what the script printed after the input and that every terminal mode
was put back. Waits poll the screen model with a deadline; nothing is timed.
"""

import fcntl
import os
import re
import struct
import sys
import tempfile
import termios
import unittest

import view_pty
from view_pty import ALT_OFF, ALT_ON, HIDE, MOUSE_OFF, MOUSE_ON, SHOW, DEADLINE, Session

ZOT = None

KEYS = {
    "tab": "\t", "backtab": "\x1b[Z", "enter": "\r", "esc": "\x1b", "space": " ",
    "backspace": "\x7f", "left": "\x1b[D", "right": "\x1b[C", "up": "\x1b[A",
    "down": "\x1b[B", "home": "\x1b[H", "end": "\x1b[F",
}


class Screen:
    """What a terminal shows: characters with the colour sequences they were
    written under, a cursor, the alternate screen."""

    TOKEN = re.compile(r"\x1b\[([?]?)([0-9;]*)([A-Za-z@])|\x1b\][^\x07]*\x07|\x1b[=>78]|(.)", re.S)

    def __init__(self, cols=80, rows=24):
        self.cols, self.rows = cols, rows
        self.x = self.y = 0
        self.sgr = ""
        self.main = None
        self.overflow = []  # characters that a real terminal would wrap to the next row
        self.pending = ""
        self.cells = self.blank()

    def blank(self):
        return [[(" ", "")] * self.cols for _ in range(self.rows)]

    # A read can end inside a sequence: its start waits for the next read.
    PARTIAL = re.compile(r"\x1b(\[[?]?[0-9;]*|\][^\x07]*)?\Z")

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
            self.cells = self.cells[1:] + [[(" ", "")] * self.cols]
        else:
            self.y += 1

    def char(self, ch):
        if ch == "\r":
            self.x = 0
        elif ch == "\n":
            self.line_feed()
        elif ch == "\b":
            self.x = max(0, self.x - 1)
        elif ch >= " ":
            if self.x >= self.cols:
                self.overflow.append((self.y, ch))
                self.x = 0
                self.line_feed()
            self.cells[self.y][self.x] = (ch, self.sgr)
            self.x += 1

    def csi(self, private, args, cmd):
        nums = [int(a) if a else 0 for a in args.split(";")] if args else []
        n = nums[0] if nums and nums[0] else 1
        if private:
            if "1049" in args.split(";"):
                if cmd == "h":
                    self.main = (self.cells, self.x, self.y)
                    self.cells = self.blank()
                elif self.main:
                    self.cells, self.x, self.y = self.main
                    self.main = None
            return
        if cmd == "A":
            self.y = max(0, self.y - n)
        elif cmd == "B":
            self.y = min(self.rows - 1, self.y + n)
        elif cmd == "C":
            self.x = min(self.cols - 1, self.x + n)
        elif cmd == "D":
            self.x = max(0, self.x - n)
        elif cmd in "Hf":
            self.y = min(self.rows, max(1, nums[0] if nums else 1)) - 1
            self.x = min(self.cols, max(1, nums[1] if len(nums) > 1 else 1)) - 1
        elif cmd == "J":
            if nums and nums[0] == 2:
                self.cells = self.blank()
            elif not nums or nums[0] == 0:
                self.cells[self.y][self.x:] = [(" ", "")] * (self.cols - self.x)
                for r in range(self.y + 1, self.rows):
                    self.cells[r] = [(" ", "")] * self.cols
        elif cmd == "K":
            self.cells[self.y][self.x:] = [(" ", "")] * (self.cols - self.x)
        elif cmd == "m":
            self.sgr = "" if args in ("", "0") else self.sgr + "\x1b[" + args + "m"

    def line(self, row):
        return "".join(c for c, _ in self.cells[row]).rstrip()

    def text(self):
        return "\n".join(self.line(r) for r in range(self.rows))

    def find(self, text):
        """The (column, row) where text starts on the screen, or None."""
        for r in range(self.rows):
            c = "".join(ch for ch, _ in self.cells[r]).find(text)
            if c >= 0:
                return c, r
        return None

    def look(self, column, row):
        return self.cells[row][column][1]


class Terminal(Session):
    """A Session whose output also goes through a screen model, which
    answers the program's cursor position queries with where it stands."""

    def __init__(self, script_text, ready):
        self.screen = Screen()
        self.settings_seen = False
        fd, self.path = tempfile.mkstemp(suffix=".zot")
        with os.fdopen(fd, "w") as f:
            f.write("Zot []\n" + script_text)
        # The terminal's size is set before the program starts.
        super().__init__("-c", 'stty rows 24 cols 80; exec "$0" "$@"', ZOT, self.path,
                         program="sh", ready=ready)

    def on_output(self, text):
        # Each cursor query is answered with where the cursor stands at that
        # query, not after what follows it in the same read.
        parts = text.split("\x1b[6n")
        for i, part in enumerate(parts):
            self.screen.feed(part)
            if i + 1 < len(parts):
                os.write(self.fd, ("\x1b[%d;%dR" % (self.screen.y + 1, self.screen.x + 1)).encode())

    def keys(self, *names):
        for k in names:
            os.write(self.fd, KEYS.get(k, k).encode())

    def click(self, column, row):
        """A left click at a 0-based cell of the screen."""
        os.write(self.fd, b"\x1b[<0;%d;%dM\x1b[<0;%d;%dm" % (column + 1, row + 1, column + 1, row + 1))

    def wait(self, test, what):
        with self.cond:
            if not self.cond.wait_for(lambda: test(self.screen) or self.closed, DEADLINE) or not test(self.screen):
                raise AssertionError("waited for %s; screen:\n%s" % (what, self.screen.text()))

    def shows(self, text):
        self.wait(lambda s: s.find(text) is not None, repr(text))
        return self.screen.find(text)

    def end(self, test):
        """Waits for the program's end and checks the terminal came back."""
        code, settings_after = self.finish()
        os.unlink(self.path)
        test.assertEqual(code, 0, self.transcript[-2000:])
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
        program = Screen()
        program.feed(t[t.index("\n") + 1:t.rindex("status=")])
        test.assertEqual(program.overflow, [], "written past the right edge")
        return t


class LayoutOnATerminal(unittest.TestCase):
    def test_login_form(self):
        s = Terminal("""
view [
	text "Name:" name: field 20 [print ["entered" mold face/text]] return
	text "Password:" pass: field 20 password return
	button "OK" [print ["login" mold name/text mold pass/text] unview]
	button "Cancel" [print "cancelled" unview]
]
print ["after" mold name/text mold pass/text]
""", ready="Cancel")
        for label in ("Name:", "Password:", "OK"):
            self.assertIsNotNone(s.screen.find(label))
        # The first field has the focus: typing edits it.
        s.keys("ab", "left", "X")
        s.shows("aXb")
        s.keys("home", "Y")
        s.shows("YaXb")
        s.keys("end", "Z")
        s.shows("YaXbZ")
        s.keys("left", "left", "backspace")
        s.shows("YabZ")
        s.keys("enter")  # Enter on a field runs its actor
        s.wait(lambda sc: 'entered "YabZ"' in s.transcript, "the field's actor")
        s.keys("tab", "pw1")
        s.shows("Password:  ***")
        self.assertIsNone(s.screen.find("pw1"), "the password shows")
        # Shift-Tab goes back to the name, its caret where it was; Tab twice
        # on to the OK button.
        s.keys("backtab", "!", "tab", "tab")
        s.shows("Ya!bZ")
        s.wait(lambda sc: "\x1b[7m" in sc.look(*sc.find("OK")), "OK focused")
        s.keys("enter")
        t = s.end(self)
        # The closed window's area leaves no gap after what the actor printed.
        row = s.screen.find('login "Ya!bZ" "pw1"')[1]
        self.assertEqual(s.screen.line(row + 1), 'after "Ya!bZ" "pw1"')

    def test_checks_radios_and_a_text_list(self):
        s = Terminal("""
system/view/platform/mouse-event?: true
view [
	below
	milk: check "Milk" sugar: check "Sugar"
	tea: radio "Tea" coffee: radio "Coffee"
	list: text-list 10x4 data ["one" "two" "three" "four"] [print ["picked" face/selected]]
	button "Done" [unview]
]
print ["checks" milk/data sugar/data "radios" tea/data coffee/data "list" list/selected]
""", ready="Done")
        # Keys: Space on the first check box, Tab on to the radios, Space
        # selects one, then the list moves with Down and Up.
        s.keys("space", "tab", "tab", "space")
        s.wait(lambda sc: sc.line(sc.find("Tea")[1]) != sc.line(sc.find("Coffee")[1]).replace("Coffee", "Tea"),
               "Tea on")
        milk, sugar = (s.screen.line(s.screen.find(t)[1]) for t in ("Milk", "Sugar"))
        self.assertNotEqual(milk, sugar.replace("Sugar", "Milk"))
        s.keys("tab", "tab", "down", "down", "down", "up")
        # The list takes its first row with the focus; Down thrice stops at
        # the last row.
        s.wait(lambda sc: re.search(r"picked 2.*picked 3.*picked 4.*picked 3", s.transcript, re.S), "Up and Down")
        self.assertNotIn("picked 5", s.transcript)
        # Clicks: a row of the list, the other radio, the other check box.
        column, row = s.shows("one")
        s.click(column, row)
        s.wait(lambda sc: "picked 1" in s.transcript, "a click on a row")
        s.wait(lambda sc: sc.find("one") and "\x1b[7m" in sc.look(*sc.find("one")), "the row shown selected")
        tea = s.screen.line(s.screen.find("Tea")[1])
        s.click(*s.screen.find("Coffee"))
        s.wait(lambda sc: sc.line(sc.find("Tea")[1]) != tea, "Tea off")
        s.click(*s.screen.find("Sugar"))
        s.wait(lambda sc: sc.line(sc.find("Sugar")[1]) == milk.replace("Milk", "Sugar"), "Sugar on")
        s.click(*s.screen.find("Done"))
        t = s.end(self)
        self.assertIn("checks true true radios false true list 1", t)

    def test_a_progress_bar_driven_by_rate(self):
        s = Terminal("""
view [
	p: progress 20 data 0% rate 20 on-time [
		face/data: face/data + 25%
		if face/data >= 100% [face/rate: none print ["full" face/data] unview]
	]
]
print "done"
""", ready=r"\[")
        s.shows("[#########         ]")
        t = s.end(self)
        # Once the actor printed and closed the window, nothing is painted:
        # no blank area between its line and the script's next one.
        row = s.screen.find("full 100%")[1]
        self.assertEqual(s.screen.line(row + 1), "done")
        for bar in ("[#####             ]", "[##############    ]"):
            self.assertIn(bar, t)

    def test_full_screen_grid_and_a_loose_base(self):
        s = Terminal("""
system/view/platform/mouse-event?: true
view/flags [
	panel 2 [text "a1" text "b2" text "c3" text "d4"] return
	b: base 6x3 loose draw [pen 255.0.0 box 0x0 5x2]
] [fullscreen]
print ["base at" b/offset]
""", ready="d4")
        self.assertIn(ALT_ON, s.transcript)
        a1, b2, c3, d4 = (s.screen.find(t) for t in ("a1", "b2", "c3", "d4"))
        self.assertEqual(a1[1], b2[1])
        self.assertEqual((a1[0], b2[0]), (c3[0], d4[0]))
        self.assertGreater(c3[1], a1[1])
        x, y = s.screen.find("┌────┐")
        self.assertEqual((x, y), (1, 7))
        # Pressed inside the base and moved cell by cell: the base follows,
        # up to the window's bottom edge.
        os.write(s.fd, b"\x1b[<0;3;9M\x1b[<32;4;9M\x1b[<32;5;10M\x1b[<32;6;10M\x1b[<32;7;11M\x1b[<0;7;11m")
        s.wait(lambda sc: sc.find("┌────┐") == (5, 8), "the base dragged")
        s.keys("esc")
        t = s.end(self)
        self.assertIn("base at 5x8", t)
        # The screen from before the window is back.
        self.assertIn(s.settings_before, s.screen.text().replace("\n", ""))

    def test_a_layout_larger_than_the_terminal(self):
        for flags in ("", " [fullscreen]"):
            with self.subTest(flags=flags):
                s = Terminal("""
view%s [
	text "top-left" at 70x2 text "right-edge-text-goes-past" return
	base 100x30 draw [pen 0.0.255 box 0x0 99x29]
	at 2x27 text "below the screen"
]%s
print "closed"
""" % ("/flags" if flags else "", flags), ready="top-left")
                s.shows("right-edge")
                self.assertIsNone(s.screen.find("right-edge-"))
                self.assertIsNone(s.screen.find("below the"))
                s.keys("esc")
                t = s.end(self)
                self.assertIn("closed", t)

    def test_a_resize_and_esc(self):
        s = Terminal("""
view/flags [text "resize me" 70 button "Quit" [print "quit"]] [fullscreen]
print ["screen" system/view/screens/1/size]
""", ready="Quit")
        start = len(s.transcript)
        fcntl.ioctl(s.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 20, 60, 0, 0))
        s.wait(lambda sc: "resize me" in s.transcript[start:], "a paint after the resize")
        # The window is cut to the smaller terminal: no row past 60 cells.
        frame = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", s.transcript[start:])
        self.assertLessEqual(max(len(row) for row in frame.split("\r\n")), 60)
        self.assertNotIn("Quit", frame)
        s.keys("esc")
        t = s.end(self)
        self.assertIn("screen 60x20", t)
        self.assertNotIn("quit", t)


class DrawOnATerminal(unittest.TestCase):
    def test_a_base_with_a_draw_block_moved_by_an_actor(self):
        s = Terminal("""
view [
	size 60x8
	b: base 12x4 draw [pen 255.0.0 fill-pen 0.0.255 box 0x0 5x2 text 7x1 "hi" line 0x3 30x3]
	button "Move" [b/offset: b/offset + 20x0]
]
print ["moved to" b/offset]
""", ready="hi")
        x, y = s.screen.find("┌────┐")
        self.assertIn("\x1b[38;5;196m", s.screen.look(x, y))  # the pen
        self.assertIn("\x1b[48;5;21m", s.screen.look(x + 1, y + 1))  # the fill
        self.assertEqual(s.screen.find("hi"), (x + 7, y + 1))
        # The line stops at the face's edge.
        self.assertEqual(s.screen.line(y + 3), " " * x + "█" * 12)
        s.keys("space")  # the button has the focus
        s.wait(lambda sc: sc.find("┌────┐") == (x + 20, y), "the drawing moved with the face")
        self.assertEqual(s.screen.find("hi"), (x + 27, y + 1))
        self.assertEqual(s.screen.line(y + 3), " " * (x + 20) + "█" * 12)
        s.keys("esc")
        t = s.end(self)
        self.assertIn("moved to 21x1", t)


if __name__ == "__main__":
    ZOT = sys.argv.pop(1)
    view_pty.ZOT = ZOT
    unittest.main()
