#!/usr/bin/env python3
"""Windows made with the layout dialect, used on a pseudo-terminal of 80x24.

Each scenario is a script as users write it, run by `zot` (argv[1]) on a
fresh terminal (terminal_model's Terminal). Its screen model takes every
byte the program writes (cursor moves, erases, text with its colours, the
alternate screen), so the checks read what the user sees, each cell's final
style; the scenario then checks what the script printed after the input and
that every terminal mode was put back. Waits poll the screen model with a
deadline; nothing is timed.
"""

import fcntl
import os
import re
import struct
import sys
import termios
import unittest

import view_pty
from terminal_model import Screen, Terminal
from view_pty import ALT_ON

ZOT = None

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
        s.wait(lambda sc: sc.look(*sc.find("OK")).has("reverse"), "OK focused")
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
        s.wait(lambda sc: sc.find("one") and sc.look(*sc.find("one")).has("reverse"), "the row shown selected")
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
        # A frame lasts 50 ms: a loaded machine may read past any one of
        # them, so the wait is for the end and the frames are checked below.
        s.shows("full 100%")
        t = s.end(self)
        # Once the actor printed and closed the window, nothing is painted:
        # no blank area between its line and the script's next one.
        row = s.screen.find("full 100%")[1]
        self.assertEqual(s.screen.line(row + 1), "done")
        # The bar grew a quarter at a time (a read may bring two frames).
        bars = sorted(line.count("#") for line in s.seen if re.fullmatch(r" \[#* *\]", line))
        self.assertEqual(bars[0], 0)
        self.assertGreaterEqual(len(set(bars) & {5, 9, 14}), 2, bars)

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
        self.assertEqual(s.screen.look(x, y).fg, "38;5;196")  # the pen
        self.assertEqual(s.screen.look(x + 1, y + 1).bg, "48;5;21")  # the fill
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
