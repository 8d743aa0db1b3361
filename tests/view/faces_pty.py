#!/usr/bin/env python3
"""Windows of faces on a pseudo-terminal, one scene of face_scenes.zot each.

`zot` (argv[1]) runs the scene: faces made with `make face! [...]`, shown
with `show` through the platform routines, then the event loop. The test
types keys, changes the terminal's size or sends a signal, waits for the
frames that should follow, and at the end checks that the terminal is as
it was found: the settings (`stty -g`) the same, mouse reporting off, the
cursor shown and the main screen back.

The sessions come from view_pty.py. Waits poll the transcript up to a
deadline; nothing is timed.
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
from view_pty import Session

HERE = os.path.dirname(os.path.abspath(__file__))
SCENES = os.path.join(HERE, "face_scenes.zot")
ZOT = None

REVERSE = "\x1b[7m"
MOUSE_MODES = re.compile(r"\x1b\[\?1000([hl])")
CURSOR_MODES = re.compile(r"\x1b\[\?25([hl])")
SCREEN_MODES = re.compile(r"\x1b\[\?1049([hl])")


def scene(name, ready):
    return Session(SCENES, name, program=ZOT, ready=ready)


def expect_after(s, start, pattern):
    """Waits for the pattern in what the terminal got after `start`."""
    rx = re.compile(pattern)
    found = []

    def test():
        m = rx.search(s.transcript, start)
        if m:
            found.append(m)
        return bool(m)

    with s.cond:
        if not s.cond.wait_for(lambda: test() or s.closed, view_pty.DEADLINE) or not test():
            raise AssertionError("waited for %r; transcript tail:\n%r" % (pattern, s.transcript[-3000:]))
    return found[0]


def send(s, keys, pattern):
    """Types the keys and waits for the pattern after them."""
    start = len(s.transcript)
    os.write(s.fd, keys.encode())
    return expect_after(s, start, pattern)


def zot_pid(s):
    # The shell of the session runs zot as its only child.
    with open("/proc/%d/task/%d/children" % (s.pid, s.pid)) as f:
        return int(f.read().split()[0])


def resize(s, columns, rows):
    fcntl.ioctl(s.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    # The kernel tells the terminal's process group; told again, in case.
    os.kill(zot_pid(s), signal.SIGWINCH)


class FacesOnATerminal(unittest.TestCase):
    def ends_restored(self, s, status=0):
        code, settings_after = s.finish()
        self.assertEqual(code, status, s.transcript[-2000:])
        self.assertEqual(settings_after, s.settings_before, "stty settings differ after the scene")
        t = s.transcript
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
        frame = expect_after(s, 0, r"\r\x1b\[0J(.*?OK.*?)\r").group(1)
        # Each face on its background, from the 256-colour palette.
        self.assertIn("\x1b[48;5;18mName: ", frame)
        self.assertIn("\x1b[48;5;231mAnn     ", frame)
        self.assertIn("\x1b[48;5;28mOK    ", frame)
        self.assertNotIn("38;2;", s.transcript)
        # The focused field shows the caret after its text: column 7 + 3.
        expect_after(s, 0, r"OK    \x1b\[49m\r\x1b\[10C")
        send(s, "q", r'text: "Ann" data: none')
        t = self.ends_restored(s)
        self.assertIn("ended", t)
        self.assertNotIn("\x1b[?1049h", t)

    def test_tab_moves_the_focus(self):
        s = scene("focus", r"Two")
        # The only field has the focus first: the caret shows in it.
        send(s, "\t", re.escape(REVERSE + "One"))
        send(s, "\t", re.escape(REVERSE + "Two"))
        # From the last face round to the first: the caret is back.
        m = send(s, "\t", r"\x1b\[H[^\x1b]*One[^\x1b]*Two.*?\x1b\[\?25h")
        self.assertNotIn(REVERSE, m.group(0))
        # Shift+Tab goes back, to the last face.
        send(s, "\x1b[Z", re.escape(REVERSE + "Two"))
        send(s, " ", r"two\r\n")
        self.ends_restored(s)

    def test_typing_into_a_field(self):
        s = scene("typing", r"\x1b\[2C")
        send(s, "4", r"  4 {11}\r\x1b\[3C")
        send(s, "2", r"  42 {10}\r\x1b\[4C")
        send(s, "é", r"  42é {9}\r\x1b\[5C")
        send(s, "\x7f", r"  42 {10}\r\x1b\[4C")
        # Enter: the actor sees the text, and the data that followed it.
        send(s, "\r", r'text: "42" data: 42\r\n')
        self.ends_restored(s)

    def test_check_box_and_text_list_with_keys(self):
        s = scene("check-and-list", r"Tea")
        self.assertIn(REVERSE + "☐ Tea", s.transcript)
        send(s, " ", r"🞕 Tea")
        # Tab to the list: its selected row shows in reverse video.
        send(s, "\t", re.escape(REVERSE + "red"))
        send(s, "\x1b[B", r"selected: 2\r\n")
        send(s, "\x1b[B", re.escape(REVERSE + "blue"))
        # At the last row Down moves nothing; Up moves back.
        send(s, "\x1b[B\x1b[A", re.escape(REVERSE + "green"))
        send(s, "q", r"check: true list: 2\r\n")
        t = self.ends_restored(s)
        self.assertEqual(re.findall(r"selected: (\d)", t), ["2", "3", "2"])

    def test_a_rate_timer_moves_a_progress_bar(self):
        s = scene("progress", r"\[ {10}\]")
        m = expect_after(s, 0, r"\[(#+ +)\]")
        expect_after(s, m.end(), r"\[#{10}\]")
        expect_after(s, 0, r"full\r\n")
        send(s, "q", r"ended")
        t = self.ends_restored(s)
        # The bar only grew: each frame has at least the marks of the last.
        bars = [len(b) for b in re.findall(r"\[(#*) *\]", t)]
        self.assertEqual(bars, sorted(bars))
        self.assertEqual(t.count("full"), 1)

    def test_a_resized_terminal(self):
        s = scene("resize", r"size 80x24")
        start = len(s.transcript)
        resize(s, 100, 30)
        expect_after(s, start, r"\x1b\[Hsize 100x30 ")
        # Narrower than the window: the frame is cut at the terminal's edge.
        start = len(s.transcript)
        resize(s, 12, 5)
        expect_after(s, start, r"\x1b\[Hsize 12x5 {3}(?![ \w])")
        send(s, "q", r"ended")
        self.ends_restored(s)

    def test_quit_inside_an_actor(self):
        s = scene("quit", r"quitting")
        os.write(s.fd, b"q")
        self.ends_restored(s, 3)
        # Inline, the cursor goes below the area first, as when the loop ends:
        # what the shell writes next does not land on the window.
        s = Session(SCENES, "quit", "inline", program=ZOT, ready=r"here")
        os.write(s.fd, b"q")
        t = self.ends_restored(s, 3)
        self.assertRegex(t[t.rindex("here"):], r"\Ahere *(\x1b\[[0-9;?]*[A-Za-z])*\r\n(\x1b\[[0-9;?]*[A-Za-z])*status=3")

    def test_an_error_while_painting_comes_after_the_terminal(self):
        s = scene("paint-error", r"painted")
        os.write(s.fd, b"b")
        s.expect(r"DRAW - invalid input at: \[oops\]")
        t = self.ends_restored(s, 1)
        error_at = t.index("DRAW - invalid input")
        for mode in ("\x1b[?1000l", "\x1b[?25h", "\x1b[?1049l"):
            self.assertLess(t.rindex(mode), error_at, repr(mode))
        self.assertNotIn("ended", t)

    def test_a_halt_in_a_dispatcher_of_the_scripts_own(self):
        # Outside do-safe the halt still ends the loop and reaches the
        # script, which says so once the terminal is back.
        s = scene("halt-in-awake", r"halt me")
        send(s, "h", r"halting")
        t = self.ends_restored(s)
        halted = t.index("(halted)")
        for mode in ("\x1b[?1000l", "\x1b[?25h", "\x1b[?1049l"):
            self.assertLess(t.rindex(mode), halted, repr(mode))
        self.assertNotIn("Throw Error", t)
        self.assertNotIn("ended", t)

    def test_signals(self):
        # SIGINT halts the script as it would without the View; the others
        # end the process as they do by default.
        for sig, status, said in ((signal.SIGINT, 0, "(halted)"), (signal.SIGQUIT, 128 + signal.SIGQUIT, None),
                                  (signal.SIGTERM, 128 + signal.SIGTERM, None),
                                  (signal.SIGHUP, 128 + signal.SIGHUP, None)):
            with self.subTest(signal=sig):
                s = scene("signal", r"signal me")
                os.kill(zot_pid(s), sig)
                t = self.ends_restored(s, status)
                if said:
                    self.assertIn(said, t)
                self.assertNotIn("ended", t)


if __name__ == "__main__":
    ZOT = sys.argv.pop(1)
    unittest.main()
