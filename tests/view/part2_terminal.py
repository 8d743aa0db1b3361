#!/usr/bin/env python3
"""Windows shown by `view` on a pseudo-terminal, driven by keys and the mouse.

Each test runs a script of this folder through the program (argv[1]) on a
fresh pseudo-terminal (the sessions come from view_pty.py: `stty -g` before
and after, the cursor position query answered with row 5). It presses keys
and sends SGR mouse reports, waits for what the window or the actors print,
and checks that the terminal is as it was once the script ends: the same
settings, mouse reporting off and the cursor shown after the last frame.

Waits poll the transcript with a deadline; nothing is timed.
"""

import os
import re
import sys
import unittest

import view_pty
from view_pty import DEADLINE, HIDE, MOUSE_OFF, MOUSE_ON, SHOW, Session

HERE = os.path.dirname(os.path.abspath(__file__))
ALT_ON = "\x1b[?1049h"
TAB, SHIFT_TAB, ENTER, SPACE, ESC, CTRL_C = b"\t", b"\x1b[Z", b"\r", b" ", b"\x1b", b"\x03"
SGR = re.compile(r"\x1b\[[0-9;]*m")
# The window's first row is the terminal's row 5 (1-based): the harness
# answers every cursor position query so.
TOP_ROW = 5


def plain(text):
    return SGR.sub("", text)


def wait_after(s, start, pattern):
    """Waits until the pattern shows in the transcript from start on (SGR
    sequences taken out); answers the transcript's position just past it."""
    rx = re.compile(pattern)
    found = []

    def test():
        m = rx.search(plain(s.transcript[start:]))
        if m:
            found.append(m)
        return bool(m)

    with s.cond:
        if not s.cond.wait_for(lambda: test() or s.closed, DEADLINE) or not test():
            raise AssertionError("waited for %r; transcript tail:\n%r" % (pattern, s.transcript[-3000:]))
        return start + raw_position(s.transcript[start:], found[0].end())


def raw_position(raw, count):
    """The position in raw text (with SGR sequences) of its count-th plain character."""
    i = 0
    while i < len(raw):
        m = SGR.match(raw, i)
        if m:
            i = m.end()
            continue
        if count == 0:
            return i
        count -= 1
        i += 1
    return len(raw)


def press(s, data):
    os.write(s.fd, data)


def click(s, x, y, double=False):
    """A left click on the window's cell x, y (0-based, inline window)."""
    report = "\x1b[<0;%d;%dM\x1b[<0;%d;%dm" % (x + 1, y + TOP_ROW, x + 1, y + TOP_ROW)
    press(s, (report * (2 if double else 1)).encode())


def start(script, ready):
    return Session(os.path.join(HERE, script), program=view_pty.ZOT, ready=ready)


def positions(s):
    """The "at NAME X Y" lines the script prints before it shows its window."""
    return {m.group(1): (int(m.group(2)), int(m.group(3))) for m in re.finditer(r"at (\w+) (\d+) (\d+)", s.transcript)}


class ViewOnTheTerminal(unittest.TestCase):
    def ends_restored(self, s, mouse=True):
        code, settings_after = s.finish()
        self.assertEqual(code, 0)
        self.assertEqual(settings_after, s.settings_before, "stty settings differ after the script")
        t = s.transcript
        if mouse:
            self.assertIn(MOUSE_OFF, t[t.rindex(MOUSE_ON):])
        else:
            self.assertNotIn(MOUSE_ON, t)
        if HIDE in t:
            self.assertIn(SHOW, t[t.rindex(HIDE):])
        self.assertNotIn(ALT_ON, t)
        return t

    def test_keys_a_layout_window(self):
        s = start("keys_and_clicks.zot", "Quit")
        at = len(s.transcript)
        press(s, b"ab")
        at = wait_after(s, at, r" ab +One")
        # Tab from the field to One; Enter and Space each press it.
        press(s, TAB)
        at = wait_after(s, at, r"ab +One")
        press(s, ENTER)
        at = wait_after(s, at, r"pressed one")
        # The printed line comes first, then the window again below it.
        at = wait_after(s, at, r"One +Bad +Double +Nest +Quit")
        press(s, SPACE)
        at = wait_after(s, at, r"pressed one")
        # An error in an actor is printed and the loop goes on: Shift-Tab
        # comes back to One from Bad.
        press(s, TAB)
        at = wait_after(s, at, r"Quit")
        press(s, ENTER)
        at = wait_after(s, at, r"about to fail")
        at = wait_after(s, at, r"\*\*\* Math Error: attempt to divide by zero")
        at = wait_after(s, at, r"Quit")
        press(s, SHIFT_TAB)
        at = wait_after(s, at, r"Quit")
        press(s, SPACE)
        at = wait_after(s, at, r"pressed one")
        # Esc closes every window: view returns. It comes in one read with a
        # cursor report right after it (as when Esc is pressed just before
        # the terminal answers a query): it is still Esc.
        at = wait_after(s, at, r"Quit")
        press(s, ESC + b"\x1b[5;1R")
        wait_after(s, at, r"view ended; windows left: 0")
        t = self.ends_restored(s)
        self.assertEqual(plain(t).count("pressed one"), 3)
        # Each printed line takes the window's place (its area erased first),
        # and the window is painted again below it.
        for m in re.finditer(r"pressed one\r\n", t):
            self.assertTrue(t[: m.start()].endswith("\x1b[0J"))
            self.assertRegex(plain(t[m.end():]), r"^(\x1b\[6n)?\r\x1b\[0J +\r\n ab +One +Bad")
        self.assertNotIn("quitting", t)

    def test_clicks_a_nested_view_and_unview_from_an_actor(self):
        s = start("keys_and_clicks.zot", "Quit")
        where = positions(s)
        at = len(s.transcript)
        x, y = where["dbl"]
        click(s, x + 1, y)
        at = wait_after(s, at, r"single click")
        click(s, x + 1, y, double=True)
        at = wait_after(s, at, r"double clicked")
        # A second window from an actor runs a loop of its own inside the
        # first; Enter on its Close button ends it, and the first is back.
        x, y = where["nest"]
        click(s, x + 1, y)
        at = wait_after(s, at, r"Inner +Close")
        press(s, ENTER)
        at = wait_after(s, at, r"inner closed")
        at = wait_after(s, at, r"inner view returned")
        at = wait_after(s, at, r"Nest +Quit")
        # unview from an actor ends the view.
        x, y = where["quit"]
        click(s, x + 1, y)
        at = wait_after(s, at, r"quitting")
        wait_after(s, at, r"view ended; windows left: 0")
        self.ends_restored(s)

    def test_ctrl_c_ends_the_loop(self):
        s = start("keys_and_clicks.zot", "Quit")
        at = len(s.transcript)
        press(s, CTRL_C)
        wait_after(s, at, r"view ended; windows left: 1")
        t = self.ends_restored(s)
        self.assertNotIn("quitting", t)

    def test_a_view_after_one_ended_by_ctrl_c(self):
        s = start("two_views.zot", "Go")
        at = len(s.transcript)
        press(s, CTRL_C)
        at = wait_after(s, at, r"first ended; windows left: 1")
        # The second window is painted and takes keys.
        at = wait_after(s, at, r"Second +Done")
        press(s, ENTER)
        at = wait_after(s, at, r"done")
        wait_after(s, at, r"second ended")
        t = self.ends_restored(s, mouse=False)
        self.assertNotIn("\r\ngo\r\n", t)

    def test_a_window_shown_without_waiting(self):
        # The script's own loop of passes animates the window: each pass
        # shows the new frame. The button's unview closes the window, which
        # gives the terminal back at once: the script goes on printing
        # below it.
        s = Session(os.path.join(HERE, "no_wait.zot"), "unview", program=view_pty.ZOT, ready="Stop")
        at = wait_after(s, 0, r"frame [3-9]")
        wait_after(s, at, r"frame [1-9][0-9]")
        at = len(s.transcript)
        press(s, ENTER)
        at = wait_after(s, at, r"stopped")
        wait_after(s, at, r"windows left: 0\r\nafter the window")
        t = self.ends_restored(s, mouse=False)
        given_back = t.index("windows left")
        self.assertLess(t.rindex(SHOW), given_back)
        self.assertNotIn("frame", plain(t[given_back:]))

    def test_a_script_ending_with_its_window_shown_without_waiting(self):
        # The exit gives the terminal back, the cursor below the area: what
        # the shell prints next does not land on the window.
        s = Session(os.path.join(HERE, "no_wait.zot"), "end", program=view_pty.ZOT, ready="Stop")
        wait_after(s, 0, r"frame 5")
        t = self.ends_restored(s, mouse=False)
        self.assertNotIn("frame 6", plain(t))
        self.assertRegex(plain(t[t.rindex("Stop"):]),
                         r"\AStop *(\r\n *)*(\x1b\[[0-9;?]*[A-Za-z])*\r\n(\x1b\[[0-9;?]*[A-Za-z])*status=0")

    def test_ctrl_c_halts_a_script_running_passes(self):
        s = Session(os.path.join(HERE, "no_wait.zot"), "halt", program=view_pty.ZOT, ready="Stop")
        at = wait_after(s, 0, r"frame [3-9]")
        press(s, CTRL_C)
        at = wait_after(s, at, r"\(halted\)")
        t = self.ends_restored(s, mouse=False)
        self.assertLess(t.rindex(SHOW), t.index("(halted)"))
        self.assertNotIn("windows left", t)

    def test_a_window_shown_without_waiting_at_the_console(self):
        # Each command's window shows while it runs; the console reads its
        # next line on a terminal given back to it.
        s = Session(program=view_pty.ZOT, ready=">> ")

        def command(text, pattern):
            at = len(s.transcript)
            press(s, text.encode() + ENTER)
            return wait_after(s, at, pattern)

        command('win: view/no-wait [text "hello view" button "B"]', r"hello view(.|\n)*== make object!(.|\n)*>> ")
        command("print 40 + 2", r"\n\r?42\r\n(.|\n)*>> ")
        # Its answer says whether input came: a reply of the terminal to the
        # console's cursor query may still be on its way, on a loaded machine.
        command("do-events/no-wait", r"hello view(.|\n)*== (false|true)(.|\n)*>> ")
        command('unview print "closed"', r"\n\r?closed\r\n(.|\n)*>> ")
        at = command("print 1 + 1", r"\n\r?2\r\n(.|\n)*>> ")
        self.assertNotIn("hello view", plain(s.transcript[at:]))
        press(s, b"quit" + ENTER)
        self.ends_restored(s, mouse=False)

    def test_tab_where_nothing_takes_the_focus(self):
        s = start("nothing_focusable.zot", "and more")
        at = len(s.transcript)
        # Tab and Shift-Tab find nothing and leave the loop running: the Esc
        # after them still closes the window.
        press(s, TAB + SHIFT_TAB + TAB)
        press(s, ESC)
        wait_after(s, at, r"ended")
        self.ends_restored(s, mouse=False)

    def test_faces_made_with_make_face(self):
        s = start("made_faces.zot", "Second")
        at = len(s.transcript)
        press(s, ENTER)
        at = wait_after(s, at, r"first pressed")
        press(s, TAB)
        at = wait_after(s, at, r"Second")
        press(s, SPACE)
        at = wait_after(s, at, r"second pressed")
        # Tab goes round the window back to the first button.
        press(s, TAB)
        at = wait_after(s, at, r"Second")
        press(s, ENTER)
        at = wait_after(s, at, r"first pressed")
        at = wait_after(s, at, r"Second")
        press(s, ESC)
        wait_after(s, at, r"ended")
        self.ends_restored(s, mouse=False)


if __name__ == "__main__":
    view_pty.ZOT = sys.argv.pop(1)
    unittest.main()
