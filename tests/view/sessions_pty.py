#!/usr/bin/env python3
"""A user's windows on a pseudo-terminal: the first screen's size, text
printed before a window, Ctrl+C on a handler that runs long, a huge window
in a huge terminal.

Each test runs a script through the program (argv[1]) on a fresh
pseudo-terminal (terminal_model's Terminal: a screen model reads what the
terminal shows and answers cursor position queries), and checks that the
terminal is as it was found once the script ends. Waits poll the screen
model or the transcript with a deadline; nothing is timed.
"""

import fcntl
import struct
import sys
import termios
import unittest

import view_pty
from terminal_model import Terminal


class WindowsOfAUser(unittest.TestCase):
    def test_the_first_screen_has_the_terminals_size(self):
        # Before any window, and without a resize event when the loop takes
        # a terminal of the size the screen has.
        s = Terminal("""
print ["screen" system/view/screens/1/size]
view/options [text "size" button "x" [unview]] [actors: object [on-resize: func [f e] [print "resized"]]]
print "done"
""", "screen", cols=90, rows=30)
        s.wait(lambda sc: sc.find("size"), "the window")
        s.keys("enter")
        s.printed("done")
        t = s.end(self)
        self.assertIn("screen 90x30", t)
        self.assertNotIn("resized", t)

    def test_text_printed_before_a_window_stays(self):
        # Inline, a line printed without its end is the area's first row:
        # the window begins on the next.
        s = Terminal("""
prin "before the window"
view [text "hello" button "x" [unview]]
print "after"
""", "hello")
        s.wait(lambda sc: sc.find("hello"), "the window")
        before, hello = s.screen.find("before the window"), s.screen.find("hello")
        self.assertEqual(before[0], 0)
        self.assertGreater(hello[1], before[1])
        s.keys("enter")
        s.printed("after")
        s.end(self)
        self.assertEqual(s.screen.find("before the window"), before)

    def test_ctrl_c_halts_a_handler_that_runs_long(self):
        # The handler is halted as code at the prompt is: its loop ends, its
        # window closes, and a later loop has nothing to show.
        s = Terminal("""
n: 0
view [button "Spin" [print "spinning" forever [n: n + 1]]]
print ["view returned; windows left:" length? system/view/screens/1/pane]
print ["later:" do-events]
""", "Spin")
        s.wait(lambda sc: sc.find("Spin"), "the window")
        s.keys("enter")
        at = s.printed("spinning")
        s.keys("ctrl-c")
        at = s.printed(r"view returned; windows left: 0\r\n", at)
        s.printed(r"later: none\r\n", at)
        t = s.end(self)
        self.assertEqual(t.count("Spin"), 1)

    def test_a_huge_window_in_a_huge_terminal(self):
        # The frame is cut to what memory can take; the window goes on.
        s = Terminal("""
win: layout [text "huge"]
win/size: 2147483647x2147483647
view/options win [actors: object [on-resize: func [f e] [print ["resized" e/offset]]]]
print "view returned"
""", "huge")
        s.wait(lambda sc: sc.find("huge"), "the window")
        fcntl.ioctl(s.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 65535, 65535, 0, 0))
        at = s.printed(r"resized 65535x65535")
        s.printed(r"huge", at)
        s.keys("esc")
        s.printed("view returned", at)
        # The model keeps its 80 columns: the frames of the wider terminal
        # pass its edge.
        t = s.end(self, edge=False)
        self.assertNotIn("out of memory", t)


if __name__ == "__main__":
    view_pty.ZOT = sys.argv.pop(1)
    unittest.main()
