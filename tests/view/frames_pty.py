#!/usr/bin/env python3
"""What the View writes to a pseudo-terminal for a frame: only what changed.

A form of 120x40 cells (a backdrop, labels, white fields, an area, a check
box, radios, buttons and a ticking timer) runs through the program (argv[1])
on a terminal of that size (terminal_model's Terminal). The tests count the
bytes one keypress in a field writes, check that frames in which nothing
changed write nothing, and that the screen model shows the form as painted:
the backdrop behind every face without a colour of its own. The figures are
printed. Waits poll the screen model with a deadline; nothing is timed.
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
	text "Zip:" 20 field 90 white return
	text "Country:" 20 field 90 white return
	text "Phone:" 20 field 90 white return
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
    def form(self):
        s = Terminal(FORM, "Cancel", cols=120, rows=40)
        # The first frame is whole: the caret stands in the name field when
        # it is done.
        s.wait(lambda sc: sc.find("Cancel") and sc.find("Name:") and (sc.x, sc.y) == (22, sc.find("Name:")[1]),
               "the form with the caret in its first field")
        return s

    def test_a_keypress_in_a_field_writes_a_few_bytes(self):
        s = self.form()
        row = s.screen.find("Name:")[1]
        with s.cond:
            start = len(s.transcript)
        s.keys("x")
        s.wait(lambda sc: sc.line(row)[22:23] == "x" and (sc.x, sc.y) == (23, row), "x typed, the caret after it")
        written = len(s.transcript) - start
        print("\nbytes written for one keypress in a field of a 120x40 form: %d" % written, file=sys.stderr)
        self.assertLessEqual(written, KEYPRESS_MOST, repr(s.transcript[start:]))
        # The character keeps the field's look.
        self.assertEqual(s.screen.look(22, row).bg, "48;5;231")
        s.keys("esc")
        s.printed("ticks: true")
        s.end(self)

    def test_frames_where_nothing_changed_write_nothing(self):
        # A timer sets a text to what it was, a frame at each tick; the
        # caret's moves past the end of a field change nothing either.
        s = self.form()
        with s.cond:
            start = len(s.transcript)
        s.keys("right", "right", "right", "end", "y")
        row = s.screen.find("Name:")[1]
        s.wait(lambda sc: sc.line(row)[22:23] == "y", "y typed")
        s.keys("esc")
        s.printed("ticks: true")
        t = s.end(self)
        # Between the first frame and the loop's end: the y alone.
        frames = t[start:t.index("ticks: true")]
        end_of_loop = frames.rfind("\x1b[?25h")
        self.assertLessEqual(len(frames[:end_of_loop]), KEYPRESS_MOST, repr(frames))

    def test_the_backdrop_shows_behind_faces_without_a_colour(self):
        s = self.form()
        sc = s.screen
        navy = "48;5;17"
        column, row = sc.find("Name:")
        self.assertEqual({look.bg for look in sc.looks("Name:")}, {navy})
        self.assertEqual(sc.look(0, row).bg, navy)  # the window's own cells
        self.assertEqual(sc.look(22, row).bg, "48;5;231")  # the field keeps its colour
        self.assertEqual({look.bg for look in sc.looks("Cancel")}, {navy})
        s.keys("esc")
        s.printed("ticks: true")
        s.end(self)


if __name__ == "__main__":
    view_pty.ZOT = sys.argv.pop(1)
    unittest.main()
