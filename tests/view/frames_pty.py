#!/usr/bin/env python3
"""What the View writes to a pseudo-terminal for a frame: only what changed.

A form of 120x40 cells (a backdrop, labels, white fields, an area, a check
box, radios, buttons and a ticking timer) runs through the program (argv[1])
on a terminal of that size (terminal_model's Terminal). The test checks that
the screen model shows the form as painted (the backdrop behind every face
without a colour of its own), counts the bytes one keypress in a field
writes (the figure is printed), and checks that frames in which nothing
changed write nothing. Waits poll the screen model with a deadline; nothing
is timed.
"""

import sys
import unittest

import view_pty
from terminal_model import Terminal

FORM = """
ticks: 0
view [
	size 120x40
	backdrop 0.0.96
	text "Name:" 20 name: field 90 white return
	text "Street:" 20 field 90 white return
	text "City:" 20 field 90 white return
	text "Mail:" 20 field 90 white return
	text "Notes:" 20 area 90x10 white return
	check "Subscribe" radio "Yes" radio "No" return
	button "OK" [unview] button "Cancel" [unview]
	text "" 2x1 rate 50 on-time [ticks: ticks + 1 face/text: copy ""]
]
print ["ticks:" ticks > 0]
"""

# Enough for a character and the caret's move; a whole frame of the form is
# thousands.
KEYPRESS_MOST = 40


class PaintingOnlyWhatChanged(unittest.TestCase):
    def test_a_form_of_120x40(self):
        s = Terminal(FORM, "Cancel", cols=120, rows=40)
        # The first frame is whole: the caret stands in the name field when
        # it is done.
        s.wait(lambda sc: sc.find("Cancel") and sc.find("Name:") and (sc.x, sc.y) == (22, sc.find("Name:")[1]),
               "the form with the caret in its first field")
        sc = s.screen
        row = sc.find("Name:")[1]
        # The backdrop shows behind every face without a colour of its own.
        navy, white = "48;5;17", "48;5;231"
        self.assertEqual({look.bg for look in sc.looks("Name:")}, {navy})
        self.assertEqual(sc.look(0, row).bg, navy)  # the window's own cells
        self.assertEqual(sc.look(22, row).bg, white)  # the field keeps its colour
        self.assertEqual({look.bg for look in sc.looks("Cancel")}, {navy})
        # One keypress in a field: the character and the caret's move.
        with s.cond:
            start = len(s.transcript)
        s.keys("x")
        s.wait(lambda sc: sc.line(row)[22:23] == "x" and (sc.x, sc.y) == (23, row), "x typed, the caret after it")
        with s.cond:
            written = len(s.transcript) - start
            after_x = len(s.transcript)
        print("\nbytes written for one keypress in a field of a 120x40 form: %d" % written, file=sys.stderr)
        self.assertLessEqual(written, KEYPRESS_MOST, repr(s.transcript[start:]))
        self.assertEqual(sc.look(22, row).bg, white)
        # Frames where nothing changed write nothing: a timer sets a text to
        # what it was at each tick, and the caret's moves past the end of the
        # text move nothing; then a y, and the loop's end.
        s.keys("right", "right", "right", "end", "y")
        s.wait(lambda sc: sc.line(row)[22:24] == "xy", "y typed")
        s.keys("esc")
        s.printed("ticks: true")
        t = s.end(self)
        frames = t[after_x:t.index("ticks: true")]
        self.assertLessEqual(len(frames[:frames.rfind("\x1b[?25h")]), KEYPRESS_MOST, repr(frames))


if __name__ == "__main__":
    view_pty.ZOT = sys.argv.pop(1)
    unittest.main()
