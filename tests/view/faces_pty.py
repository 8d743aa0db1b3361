#!/usr/bin/env python3
"""Windows of faces on a pseudo-terminal, one scene of face_scenes.zot each.

`zot` (argv[1]) runs the scene: faces made with `make face! [...]`, shown
with `show` through the platform routines, then the event loop. The test
types keys, changes the terminal's size or sends a signal, and reads what
the terminal shows through a screen model (each cell's character and final
style), and at the end checks that the terminal is as it was found: the
settings (`stty -g`) the same, mouse reporting off, the cursor shown and the
main screen back.

Waits poll the screen model or the transcript up to a deadline; nothing is
timed.
"""

import fcntl
import os
import re
import signal
import struct
import sys
import termios
import unittest

import view_pty
from terminal_model import Terminal

HERE = os.path.dirname(os.path.abspath(__file__))
SCENES = os.path.join(HERE, "face_scenes.zot")
ZOT = None

MOUSE_MODES = re.compile(r"\x1b\[\?1000([hl])")
CURSOR_MODES = re.compile(r"\x1b\[\?25([hl])")
SCREEN_MODES = re.compile(r"\x1b\[\?1049([hl])")


def scene(name, ready, *more):
    return Terminal(None, ready, name, *more, script=SCENES, program=ZOT)


def zot_pid(s):
    # The shell of the session runs zot as its only child.
    with open("/proc/%d/task/%d/children" % (s.pid, s.pid)) as f:
        return int(f.read().split()[0])


def resize(s, columns, rows):
    with s.cond:
        s.screen.resize(columns, rows)
    fcntl.ioctl(s.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    # The kernel tells the terminal's process group; told again, in case.
    os.kill(zot_pid(s), signal.SIGWINCH)


def reversed_text(screen, text):
    looks = screen.looks(text)
    return looks is not None and all(look.has("reverse") for look in looks)


class FacesOnATerminal(unittest.TestCase):
    def ends_restored(self, s, status=0):
        t = s.end(self, status)
        self.assertNotIn("\r\r\n", t)
        # The last word on each mode the View set puts it back.
        for modes, name in ((MOUSE_MODES, "mouse reporting"), (CURSOR_MODES, "cursor"),
                            (SCREEN_MODES, "alternate screen")):
            found = modes.findall(t)
            if found:
                self.assertEqual(found[-1], "l" if modes is not CURSOR_MODES else "h", name)
        return t

    def test_text_button_and_field_painted_inline(self):
        s = scene("static", r"OK")
        # Inline: the area starts where the cursor stood (the reported row).
        self.assertIn("\x1b[6n", s.transcript)
        s.wait(lambda sc: sc.find("OK") is not None and sc.cursor_shown, "the frame with the caret")
        sc = s.screen
        column, row = sc.find("Name:")
        # Each face on its background, from the 256-colour palette.
        self.assertEqual({look.bg for look in sc.looks("Name: ")}, {"48;5;18"})
        self.assertEqual({sc.look(c, row).bg for c in range(7, 15)}, {"48;5;231"})
        self.assertEqual(sc.line(row)[7:10], "Ann")
        self.assertEqual({sc.look(c, row).bg for c in range(16, 22)}, {"48;5;28"})
        self.assertNotIn("38;2;", s.transcript)
        # The focused field shows the caret after its text: column 7 + 3.
        self.assertEqual((sc.x, sc.y), (10, row))
        s.keys("q")
        s.printed(r'text: "Ann" data: none')
        t = self.ends_restored(s)
        self.assertIn("ended", t)
        self.assertNotIn("\x1b[?1049h", t)

    def test_tab_moves_the_focus(self):
        s = scene("focus", r"Two")
        # The only field has the focus first: the caret shows in it.
        s.keys("tab")
        s.wait(lambda sc: reversed_text(sc, "One") and not sc.cursor_shown, "One focused")
        s.keys("tab")
        s.wait(lambda sc: reversed_text(sc, "Two") and not reversed_text(sc, "One"), "Two focused")
        # From the last face round to the first: the caret is back.
        s.keys("tab")
        s.wait(lambda sc: not reversed_text(sc, "Two") and sc.cursor_shown and (sc.x, sc.y) == (0, 0),
               "the field focused")
        self.assertFalse(reversed_text(s.screen, "One"))
        # Shift+Tab goes back, to the last face.
        s.keys("backtab")
        s.wait(lambda sc: reversed_text(sc, "Two"), "Two focused again")
        s.keys("space")
        s.printed(r"two\r\n")
        self.ends_restored(s)

    def test_typing_into_a_field(self):
        s = scene("typing", r"\x1b\[H")
        s.wait(lambda sc: (sc.x, sc.y) == (2, 1), "the caret in the field")
        for key, shown in (("4", "4"), ("2", "42"), ("é", "42é"), ("backspace", "42")):
            s.keys(key)
            s.wait(lambda sc: sc.line(1) == "  " + shown and (sc.x, sc.y) == (2 + len(shown), 1),
                   "%r with the caret after it" % shown)
        # Enter: the actor sees the text, and the data that followed it.
        s.keys("enter")
        s.printed(r'text: "42" data: 42\r\n')
        self.ends_restored(s)

    def test_check_box_and_text_list_with_keys(self):
        s = scene("check-and-list", r"Tea")
        s.wait(lambda sc: reversed_text(sc, "☐ Tea"), "the check box focused")
        s.keys("space")
        s.shows("🞕 Tea")
        # Tab to the list: its selected row shows in reverse video.
        s.keys("tab")
        s.wait(lambda sc: reversed_text(sc, "red"), "red selected")
        s.keys("down")
        s.printed(r"selected: 2\r\n")
        s.keys("down")
        s.wait(lambda sc: reversed_text(sc, "blue") and not reversed_text(sc, "red"), "blue selected")
        # At the last row Down moves nothing; Up moves back.
        s.keys("down", "up")
        s.wait(lambda sc: reversed_text(sc, "green") and not reversed_text(sc, "blue"), "green selected")
        s.keys("q")
        s.printed(r"check: true list: 2\r\n")
        t = self.ends_restored(s)
        self.assertEqual(re.findall(r"selected: (\d)", t), ["2", "3", "2"])

    def test_a_rate_timer_moves_a_progress_bar(self):
        s = scene("progress", r"\[")
        s.shows("[##########]")
        s.printed(r"full\r\n")
        s.keys("q")
        s.printed("ended")
        t = self.ends_restored(s)
        # The bar only grew (a read may bring two frames).
        bars = sorted(line.count("#") for line in s.seen if re.fullmatch(r"\[#* *\]", line))
        self.assertEqual(bars[0], 0)
        self.assertGreaterEqual(len(set(bars) & {3, 5, 8}), 2, bars)
        self.assertEqual(t.count("full"), 1)

    def test_a_resized_terminal(self):
        s = scene("resize", r"\x1b\[\?25l")
        s.wait(lambda sc: sc.line(0) == "waiting", "the first frame")
        resize(s, 100, 30)
        s.wait(lambda sc: sc.line(0) == "size 100x30", "the new size")
        # Narrower than the window: the frame is cut at the terminal's edge.
        resize(s, 12, 5)
        s.wait(lambda sc: sc.line(0) == "size 12x5", "the smaller size")
        s.keys("q")
        s.printed("ended")
        self.ends_restored(s)

    def test_quit_inside_an_actor(self):
        s = scene("quit", r"quitting")
        s.keys("q")
        self.ends_restored(s, 3)
        # Inline, the cursor goes below the area first, as when the loop ends:
        # what the shell writes next does not land on the window.
        s = scene("quit", r"here", "inline")
        s.keys("q")
        self.ends_restored(s, 3)
        quitting, here = s.screen.find("quitting"), s.screen.find("here")
        self.assertEqual(here, (quitting[0], quitting[1] + 1))
        self.assertEqual(s.screen.find("status=3")[1], here[1] + 1)

    def test_an_error_while_painting_comes_after_the_terminal(self):
        s = scene("paint-error", r"painted")
        s.keys("b")
        s.printed(r"DRAW - invalid input at: \[oops\]")
        t = self.ends_restored(s, 1)
        error_at = t.index("DRAW - invalid input")
        for mode in ("\x1b[?1000l", "\x1b[?25h", "\x1b[?1049l"):
            self.assertLess(t.rindex(mode), error_at, repr(mode))
        self.assertNotIn("ended", t)

    def test_a_halt_in_a_dispatcher_of_the_scripts_own(self):
        # Outside do-safe the halt still ends the loop and reaches the
        # script, which says so once the terminal is back.
        s = scene("halt-in-awake", r"halt me")
        s.keys("h")
        s.printed(r"halting")
        t = self.ends_restored(s)
        halted = t.index("(halted)")
        for mode in ("\x1b[?1000l", "\x1b[?25h", "\x1b[?1049l"):
            self.assertLess(t.rindex(mode), halted, repr(mode))
        self.assertNotIn("Throw Error", t)
        self.assertNotIn("ended", t)

    def test_signals(self):
        # SIGINT is Ctrl+C: it ends the loop and closes its window, and the
        # script goes on; the others end the process as they do by default.
        for sig, status, said in ((signal.SIGINT, 0, "ended"), (signal.SIGQUIT, 128 + signal.SIGQUIT, None),
                                  (signal.SIGTERM, 128 + signal.SIGTERM, None),
                                  (signal.SIGHUP, 128 + signal.SIGHUP, None)):
            with self.subTest(signal=sig):
                s = scene("signal", r"signal me")
                os.kill(zot_pid(s), sig)
                t = self.ends_restored(s, status)
                if said:
                    self.assertIn(said, t)
                else:
                    self.assertNotIn("ended", t)


if __name__ == "__main__":
    ZOT = sys.argv.pop(1)
    view_pty.ZOT = ZOT
    unittest.main()
