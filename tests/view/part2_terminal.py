#!/usr/bin/env python3
"""Windows shown by `view` on a pseudo-terminal, driven by keys and the mouse.

Each test runs a script of this folder through the program (argv[1]) on a
fresh pseudo-terminal of 80x24 (terminal_model's Terminal: `stty -g` before
and after, cursor position queries answered with where the cursor stands).
It presses keys and clicks where the screen model shows a face, waits for
what the window shows (each cell's character and final style) or what the
actors print, and checks that the terminal is as it was once the script
ends: the same settings, mouse reporting off and the cursor shown after the
last frame.

Waits poll the screen model or the transcript with a deadline; nothing is
timed.
"""

import os
import re
import sys
import unittest

import view_pty
from terminal_model import Terminal
from view_pty import ALT_ON, MOUSE_OFF, MOUSE_ON, SHOW

HERE = os.path.dirname(os.path.abspath(__file__))


def start(script, ready, *args):
    return Terminal(None, ready, *args, script=os.path.join(HERE, script))


def row_of(screen, text):
    at = screen.find(text)
    return None if at is None else screen.line(at[1])


def focused(screen, text):
    looks = screen.looks(text)
    return looks is not None and all(look.has("reverse") for look in looks)


class ViewOnTheTerminal(unittest.TestCase):
    def ends_restored(self, s, mouse=True):
        t = s.end(self)
        if mouse:
            self.assertIn(MOUSE_OFF, t[t.rindex(MOUSE_ON):])
        else:
            self.assertNotIn(MOUSE_ON, t)
        self.assertNotIn(ALT_ON, t)
        return t

    def test_keys_a_layout_window(self):
        s = start("keys_and_clicks.zot", "Quit")
        s.keys("ab")
        s.wait(lambda sc: re.search(r"^ ab +One", row_of(sc, "One") or ""), "ab typed")
        # Tab from the field to One; Enter and Space each press it.
        s.keys("tab")
        s.wait(lambda sc: focused(sc, "One"), "One focused")
        at = len(s.transcript)
        s.keys("enter")
        at = s.printed(r"pressed one\r\n", at)
        # The printed line comes first, then the window again below it.
        s.wait(lambda sc: sc.find("One") and sc.find("pressed one")
               and sc.find("One")[1] > sc.find("pressed one")[1], "the window below the printed line")
        s.keys("space")
        at = s.printed(r"pressed one\r\n", at)
        # An error in an actor is printed and the loop goes on: Shift-Tab
        # comes back to One from Bad.
        s.keys("tab")
        s.wait(lambda sc: focused(sc, "Bad"), "Bad focused")
        s.keys("enter")
        at = s.printed(r"about to fail", at)
        at = s.printed(r"\*\*\* Math Error: attempt to divide by zero", at)
        s.wait(lambda sc: focused(sc, "Bad") and sc.find("Bad")[1] > sc.find("Math Error")[1],
               "the window below the error")
        s.keys("backtab")
        s.wait(lambda sc: focused(sc, "One"), "One focused again")
        s.keys("space")
        at = s.printed(r"pressed one\r\n", at)
        # Esc closes every window: view returns. It comes in one read with a
        # cursor report right after it (as when Esc is pressed just before
        # the terminal answers a query): it is still Esc.
        s.wait(lambda sc: sc.find("Quit") and sc.find("Quit")[1] > sc.find("pressed one")[1], "the window again")
        s.keys("\x1b\x1b[5;1R")
        s.printed(r"view ended; windows left: 0", at)
        t = self.ends_restored(s)
        self.assertEqual(t.count("pressed one"), 3)
        # Each printed line took the window's place (its area erased first):
        # the lines stand one under the other, the last window below them.
        lines = [r for r in range(s.screen.rows) if s.screen.line(r) in ("pressed one", "about to fail")]
        self.assertEqual(len(lines), 4)
        self.assertNotIn("quitting", t)

    def test_clicks_a_nested_view_and_unview_from_an_actor(self):
        s = start("keys_and_clicks.zot", "Quit")
        s.wait(lambda sc: sc.find("Double") and sc.find("Nest"), "the window")
        x, y = s.screen.find("Double")
        at = len(s.transcript)
        s.click(x + 1, y)
        at = s.printed(r"single click", at)
        s.wait(lambda sc: sc.find("Double") and sc.find("Double")[1] > sc.find("single click")[1], "the window")
        x, y = s.screen.find("Double")
        s.click(x + 1, y)
        s.click(x + 1, y)
        at = s.printed(r"double clicked", at)
        # A second window from an actor runs a loop of its own inside the
        # first; Enter on its Close button ends it, and the first is back.
        s.wait(lambda sc: sc.find("Nest") and sc.find("Nest")[1] > sc.find("double clicked")[1], "the window")
        x, y = s.screen.find("Nest")
        s.click(x + 1, y)
        s.wait(lambda sc: re.search(r"Inner +Close", sc.text()), "the inner window")
        s.keys("enter")
        at = s.printed(r"inner closed", at)
        at = s.printed(r"inner view returned", at)
        s.wait(lambda sc: sc.find("Nest") and sc.find("Nest")[1] > sc.find("inner view returned")[1],
               "the first window again")
        # unview from an actor ends the view.
        x, y = s.screen.find("Quit")
        s.click(x + 1, y)
        at = s.printed(r"quitting", at)
        s.printed(r"view ended; windows left: 0", at)
        self.ends_restored(s)

    def test_ctrl_c_ends_the_loop_and_closes_its_window(self):
        s = start("keys_and_clicks.zot", "Quit")
        s.wait(lambda sc: sc.find("Quit"), "the window")
        s.keys("ctrl-c")
        s.printed(r"view ended; windows left: 0")
        t = self.ends_restored(s)
        self.assertNotIn("quitting", t)

    def test_a_view_after_one_ended_by_ctrl_c(self):
        s = start("two_views.zot", "Go")
        s.wait(lambda sc: sc.find("Go"), "the first window")
        s.keys("ctrl-c")
        at = s.printed(r"first ended; windows left: 0")
        # The second window is painted and takes keys; the first is not shown
        # again.
        s.wait(lambda sc: re.search(r"Second +Done", sc.text()), "the second window")
        self.assertNotRegex(s.transcript[at:], "First")
        s.keys("enter")
        at = s.printed(r"done", at)
        s.printed(r"second ended", at)
        t = self.ends_restored(s, mouse=False)
        self.assertNotIn("\r\ngo\r\n", t)

    def test_a_window_shown_without_waiting(self):
        # The script's own loop of passes animates the window: each pass
        # shows the new frame. The button's unview closes the window, which
        # gives the terminal back at once: the script goes on printing
        # below it.
        s = start("no_wait.zot", "Stop", "unview")
        s.wait(lambda sc: re.search(r"frame [3-9]", sc.text()), "frames")
        s.wait(lambda sc: re.search(r"frame [1-9][0-9]", sc.text()), "more frames")
        s.keys("enter")
        at = s.printed(r"stopped")
        at = s.printed(r"windows left: 0\r\nafter the window", at)
        t = self.ends_restored(s, mouse=False)
        given_back = t.index("windows left")
        self.assertLess(t.rindex(SHOW), given_back)
        self.assertNotIn("frame", t[given_back:])

    def test_a_script_ending_with_its_window_shown_without_waiting(self):
        # The exit gives the terminal back, the cursor below the area: what
        # the shell prints next does not land on the window.
        s = start("no_wait.zot", "Stop", "end")
        s.wait(lambda sc: sc.find("frame 5"), "the fifth frame")
        self.ends_restored(s, mouse=False)
        self.assertIsNone(s.screen.find("frame 6"))
        stop, status = s.screen.find("Stop"), s.screen.find("status=0")
        self.assertGreater(status[1], stop[1])

    def test_ctrl_c_halts_a_script_running_passes(self):
        s = start("no_wait.zot", "Stop", "halt")
        s.wait(lambda sc: re.search(r"frame [3-9]", sc.text()), "frames")
        s.keys("ctrl-c")
        s.printed(r"\(halted\)")
        t = self.ends_restored(s, mouse=False)
        # The halt is said on a line of its own, the window erased before it
        # and not painted again.
        halted = s.screen.find("(halted)")
        self.assertEqual(s.screen.line(halted[1]), "(halted)")
        self.assertNotIn("frame", t[t.index("(halted)"):])
        self.assertNotIn("windows left", t)

    def test_a_window_shown_without_waiting_at_the_console(self):
        # Each command's window shows while it runs and stays on the screen
        # above the next prompt; the console reads its next line on a
        # terminal given back to it.
        s = Terminal(None, ">> ")
        s.wait(lambda sc: sc.find(">> "), "the prompt")

        def command(text, pattern):
            at = len(s.transcript)
            s.keys(text + "\r")
            return s.printed(pattern, at)

        command('win: view/no-wait [text "hello view" button "B"]', r"== make object!(.|\n)*>> ")
        # The window stands below the result printed over it, above the prompt.
        window = [r for r in range(s.screen.rows) if re.fullmatch(r" hello view +B", s.screen.line(r))]
        self.assertEqual(len(window), 1, s.screen.text())
        self.assertGreater(window[0], s.screen.find("== make object!")[1])
        prompts = [r for r in range(s.screen.rows) if s.screen.line(r).startswith(">>")]
        self.assertGreater(prompts[-1], window[0])
        command("print 40 + 2", r"\n\r?42\r\n(.|\n)*>> ")
        # Its answer says whether input came: a reply of the terminal to the
        # console's cursor query may still be on its way, on a loaded machine.
        command("do-events/no-wait", r"== (false|true)(.|\n)*>> ")
        command('unview print "closed"', r"\n\r?closed\r\n(.|\n)*>> ")
        at = command("print 1 + 1", r"\n\r?2\r\n(.|\n)*>> ")
        self.assertNotIn("hello view", s.transcript[at:])
        s.keys("quit\r")
        self.ends_restored(s, mouse=False)

    def test_tab_where_nothing_takes_the_focus(self):
        s = start("nothing_focusable.zot", "and more")
        # Tab and Shift-Tab find nothing and leave the loop running: the Esc
        # after them still closes the window.
        s.keys("tab", "backtab", "tab", "esc")
        s.printed(r"ended")
        self.ends_restored(s, mouse=False)

    def test_faces_made_with_make_face(self):
        s = start("made_faces.zot", "Second")
        s.keys("enter")
        at = s.printed(r"first pressed")
        s.keys("tab")
        s.wait(lambda sc: focused(sc, "Second"), "Second focused")
        s.keys("space")
        at = s.printed(r"second pressed", at)
        # Tab goes round the window back to the first button.
        s.wait(lambda sc: focused(sc, "Second") and sc.find("Second")[1] > sc.find("second pressed")[1],
               "the window again")
        s.keys("tab")
        s.wait(lambda sc: focused(sc, "First"), "First focused")
        s.keys("enter")
        at = s.printed(r"first pressed", at)
        s.keys("esc")
        s.printed(r"ended", at)
        self.ends_restored(s, mouse=False)


if __name__ == "__main__":
    view_pty.ZOT = sys.argv.pop(1)
    unittest.main()
