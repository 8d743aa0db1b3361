#!/usr/bin/env python3
"""The View backend on a pseudo-terminal.

The probe (argv[1]) shows a window with a face reading "hello" and runs the
event loop; the program (argv[2]) runs field_and_button.zot, a window of faces
made in Zot and shown through the platform routines. Each test starts it on a fresh pseudo-terminal from a shell that
records the terminal's settings (`stty -g`) before and after it, ends the
loop one way (a key, a click, a fault, a signal) and checks that every mode
the backend set was put back: mouse reporting, the cursor, the alternate
screen, the terminal's settings.

Waits have a deadline so that a broken backend fails instead of hanging;
nothing is timed.
"""

import os
import pty
import re
import signal
import sys
import threading
import unittest

PROBE = None
ZOT = None
HERE = os.path.dirname(os.path.abspath(__file__))
DEADLINE = 60.0

MOUSE_ON = "\x1b[?1000h\x1b[?1003h\x1b[?1015h\x1b[?1006h"
MOUSE_OFF = "\x1b[?1000l\x1b[?1003l\x1b[?1015l\x1b[?1006l"
HIDE, SHOW = "\x1b[?25l", "\x1b[?25h"
ALT_ON, ALT_OFF = "\x1b[?1049h\x1b[2J", "\x1b[?1049l"


class Session:
    def __init__(self, *args, program=None, ready="hello"):
        self.transcript = ""
        self.cond = threading.Condition()
        self.closed = False
        pid, fd = pty.fork()
        if pid == 0:
            # The shell outlives a Ctrl+C that the program takes (the
            # terminal's interrupt key reaches the whole process group).
            script = 'trap : INT; stty -g; "$0" "$@"; echo "status=$?"; stty -g'
            os.execvp("sh", ["sh", "-c", script, program or PROBE] + list(args))
        self.pid, self.fd = pid, fd
        self.reader = threading.Thread(target=self.read_loop, daemon=True)
        self.reader.start()
        self.expect(r"\A[0-9a-f:]+\r?\n")  # the settings before
        if program is None:
            m = self.expect(r"pid: (\d+)\r?\n")
            self.probe_pid = int(m.group(1))
        self.settings_before = self.transcript.split("\n")[0].strip()
        self.expect(ready)  # the first frame: the loop runs, the terminal is raw

    def read_loop(self):
        while True:
            try:
                data = os.read(self.fd, 4096)
            except OSError:
                data = b""
            with self.cond:
                if not data:
                    self.closed = True
                    self.cond.notify_all()
                    return
                text = data.decode("utf-8", "replace")
                self.on_output(text)
                self.transcript += text
                self.cond.notify_all()

    def on_output(self, text):
        # Answers the cursor position query: the area starts on row 5.
        if "\x1b[6n" in text:
            os.write(self.fd, b"\x1b[5;1R")

    def expect(self, pattern):
        rx = re.compile(pattern)
        found = []

        def test():
            m = rx.search(self.transcript)
            if m:
                found.append(m)
            return bool(m)

        with self.cond:
            if not self.cond.wait_for(lambda: test() or self.closed, DEADLINE) or not test():
                raise AssertionError("waited for %r; transcript tail:\n%r" % (pattern, self.transcript[-3000:]))
        return found[0]

    def finish(self):
        m = self.expect(r"status=(\d+)\r?\n(.*)\r?\n")
        os.waitpid(self.pid, 0)
        # The reader must be done with the descriptor before it is closed: the
        # next session's terminal may get the same number, and a reader still
        # running would take that session's output.
        self.reader.join(DEADLINE)
        os.close(self.fd)
        return int(m.group(1)), m.group(2).strip()


class ViewOnATerminal(unittest.TestCase):
    def ends_restored(self, s, status, expected_status, full):
        code, settings_after = s.finish()
        self.assertEqual(code, expected_status)
        self.assertEqual(settings_after, s.settings_before, "stty settings differ after the probe")
        t = s.transcript
        start = t.index(MOUSE_ON)
        tail = t[start:]
        # The frame shows "hello" on its colour at column 2 of the area's
        # second row; the frames reach the terminal as written, no line end
        # translated.
        from terminal_model import Screen
        screen = Screen()
        screen.feed(t[:t.index("hello") + len("hello")])
        column, row = screen.find("hello")
        self.assertEqual(column, 2)
        self.assertEqual(screen.look(column, row).bg, "48;5;4")
        self.assertEqual(screen.line(row - 1), "")
        self.assertNotIn("\r\r\n", t)
        # Each mode set is put back, after the frames.
        self.assertIn(MOUSE_OFF, tail[tail.index("hello"):])
        self.assertIn(SHOW, tail[tail.index(HIDE):])
        if full:
            self.assertIn(ALT_ON, t[:start])
            self.assertIn(ALT_OFF, tail)
        else:
            self.assertNotIn(ALT_ON, t)

    def test_key_ends_the_loop_inline(self):
        s = Session()
        os.write(s.fd, b"q")
        s.expect("ended")
        self.ends_restored(s, None, 0, False)
        self.assertIn("\x1b[6n", s.transcript)

    def test_click_on_the_face_full_screen(self):
        s = Session("full")
        # Column 4, row 2 (1-based): inside "hello" at column 3, row 2 from 0.
        os.write(s.fd, b"\x1b[<0;4;2M\x1b[<0;4;2m")
        s.expect("clicked")
        self.ends_restored(s, None, 0, True)

    def test_fault_in_a_handler(self):
        s = Session("full")
        os.write(s.fd, b"s")
        s.expect(r"\*\*\* Runtime Error")
        code, settings_after = s.finish()
        self.assertNotEqual(code, 0)
        self.assertEqual(settings_after, s.settings_before)
        tail = s.transcript[s.transcript.index("hello"):]
        for mode in (MOUSE_OFF, SHOW, ALT_OFF):
            self.assertIn(mode, tail)

    def test_termination_signal(self):
        for sig in (signal.SIGTERM, signal.SIGHUP):
            s = Session("full")
            os.kill(s.probe_pid, sig)
            code, settings_after = s.finish()
            self.assertEqual(code, 128 + sig)
            self.assertEqual(settings_after, s.settings_before)
            tail = s.transcript[s.transcript.index("hello"):]
            for mode in (MOUSE_OFF, SHOW, ALT_OFF):
                self.assertIn(mode, tail)


class FacesOnATerminal(unittest.TestCase):
    def test_typing_into_a_field_and_clicking_a_button(self):
        s = Session(os.path.join(HERE, "field_and_button.zot"), program=ZOT, ready="Send")
        start = len(s.transcript)
        os.write(s.fd, "hé!".encode())
        # The field repaints with each key: its text, then the caret after it.
        s.expect(r"h\x1b\[[0-9;]*m?é!|hé!")
        self.assertIn("hé!", re.sub(r"\x1b\[[0-9;]*m", "", s.transcript[start:]))
        # The button at column 14, row 1 of the full-screen window (0-based).
        os.write(s.fd, b"\x1b[<0;16;2M\x1b[<0;16;2m")
        s.expect(r'got: "hé!"')
        code, settings_after = s.finish()
        self.assertEqual(code, 0)
        self.assertEqual(settings_after, s.settings_before)
        tail = s.transcript[s.transcript.index("Send"):]
        for mode in (MOUSE_OFF, ALT_OFF):
            self.assertIn(mode, tail)


if __name__ == "__main__":
    PROBE = sys.argv.pop(1)
    ZOT = sys.argv.pop(1)
    unittest.main()
