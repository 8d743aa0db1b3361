#!/usr/bin/env python3
"""Draw blocks on a pseudo-terminal.

The probe (argv[1]) shows a face whose draw facet writes "hello" in red and
a blue box. Pressing "b" gives the face a bad draw facet: the error leaves
the event loop and reaches the probe's try only after every terminal mode
was put back; in silent mode the error is printed and the loop goes on.
The sessions come from view_pty.py.
"""

import os
import re
import sys
import unittest

import view_pty
from terminal_model import Screen
from view_pty import HIDE, MOUSE_OFF, SHOW, Session

RED = "38;5;196"
BLUE_BACK = "48;5;21"


def screen_of(text):
    screen = Screen()
    screen.feed(text)
    return screen


class DrawOnATerminal(unittest.TestCase):
    def test_the_draw_facet_shows(self):
        s = Session()
        s.expect("┌┐")
        screen = screen_of(s.transcript)
        self.assertEqual({look.fg for look in screen.looks("hello")}, {RED})
        self.assertEqual({look.bg for look in screen.looks("┌┐")}, {BLUE_BACK})  # the box: its corners on the fill
        os.write(s.fd, b"q")
        s.expect("ended")
        code, settings_after = s.finish()
        self.assertEqual(code, 0)
        self.assertEqual(settings_after, s.settings_before)

    def test_an_error_reaches_the_script_after_the_terminal_is_back(self):
        s = Session()
        os.write(s.fd, b"b")
        s.expect(r"DRAW - invalid input at: \[oops\]")
        code, settings_after = s.finish()
        self.assertEqual(code, 0)
        self.assertEqual(settings_after, s.settings_before)
        t = s.transcript
        error_at = t.index("DRAW - invalid input")
        self.assertLess(t.rindex(MOUSE_OFF), error_at)
        self.assertLess(t.rindex(SHOW), error_at)
        self.assertNotIn("ended", t)

    def test_silent_mode_prints_and_goes_on(self):
        s = Session("silent")
        os.write(s.fd, b"b")
        s.expect(r"DRAW - invalid input at: \[oops\]")
        os.write(s.fd, b"q")
        s.expect("ended")
        code, settings_after = s.finish()
        self.assertEqual(code, 0)
        self.assertEqual(settings_after, s.settings_before)
        # The loop painted again after the error: "hello" in red below it.
        t = s.transcript
        screen = screen_of(t)
        error_row = screen.find("DRAW - invalid input")[1]
        column, row = screen.find("hello")
        self.assertGreater(row, error_row)
        self.assertEqual(screen.look(column, row).fg, RED)
        self.assertIn(HIDE, t)


if __name__ == "__main__":
    view_pty.PROBE = sys.argv.pop(1)
    unittest.main()
