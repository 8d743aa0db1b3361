// Linux terminal: termios for the raw mode, TIOCGWINSZ for the size, a
// self-pipe written by the SIGWINCH handler so that a resize wakes the wait
// for a key whichever thread takes the signal.
#include "platform/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace zot::platform::terminal {

namespace {

// The mode that enter_raw read before switching; restore writes it back, and it is meaningful only
// while g_raw is set.
struct termios g_saved;
// It is volatile sig_atomic_t because restore reads and clears it from signal paths and exit
// hooks.
volatile sig_atomic_t g_raw = 0;
// The read end [0] is polled by wait_input and the write end [1] is written by on_resize; both
// stay -1 until watch_resize makes the pipe.
int g_resize_pipe[2] = {-1, -1};

// This is a signal handler, so it saves errno: the write could otherwise change errno under the
// code it interrupted.
void on_resize(int) {
  int saved_errno = errno;
  char b = 1;
  if (write(g_resize_pipe[1], &b, 1) < 0) {
    // The pipe is full: a notice is pending already.
  }
  errno = saved_errno;
}

// The pipe is made once, on the first successful enter_raw. O_NONBLOCK keeps the handler's write
// from blocking and lets the drain loop in wait_input end. If pipe2 fails, there are no resize
// notices and polls watch standard input alone.
void watch_resize() {
  if (g_resize_pipe[0] >= 0) return;
  if (pipe2(g_resize_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    g_resize_pipe[0] = g_resize_pipe[1] = -1;
    return;
  }
  struct sigaction sa{};
  sa.sa_handler = on_resize;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, nullptr);
}

}  // namespace

bool interactive() { return isatty(0) == 1 && isatty(1) == 1; }

bool enter_raw(bool interrupt_key) {
  if (g_raw) return true;
  struct termios mode;
  if (tcgetattr(0, &mode) != 0) return false;
  g_saved = mode;
  // With ICRNL cleared, Enter arrives as CR (13) rather than LF. With ISIG cleared below, Ctrl+C
  // arrives as byte 3 unless interrupt_key turns ISIG back on.
  mode.c_iflag &= ~tcflag_t(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
  mode.c_lflag &= ~tcflag_t(ECHO | ICANON | IEXTEN | ISIG);
  if (interrupt_key) {
    mode.c_lflag |= ISIG;
    // With ISIG back on, quit and suspend are disabled so that only the interrupt key signals.
    mode.c_cc[VQUIT] = _POSIX_VDISABLE;
    mode.c_cc[VSUSP] = _POSIX_VDISABLE;
  }
  mode.c_cflag |= CS8;
  // A read blocks until at least one byte has come, with no inter-byte timer.
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  // Marked raw before the switch and unmarked after the switch back, so a
  // signal at any point between restores. TCSANOW: keys typed ahead stay.
  g_raw = 1;
  if (tcsetattr(0, TCSANOW, &mode) != 0) {
    g_raw = 0;
    return false;
  }
  watch_resize();
  return true;
}

void restore() {
  if (!g_raw) return;
  tcsetattr(0, TCSANOW, &g_saved);
  g_raw = 0;
}

bool is_raw() { return g_raw != 0; }

void translate_newlines(bool on) {
  if (!g_raw) return;
  struct termios mode;
  if (tcgetattr(0, &mode) != 0) return;
  if (on) {
    // ONLCR comes back only if the saved mode had it; a saved mode without ONLCR leaves output
    // untranslated.
    mode.c_oflag |= tcflag_t(g_saved.c_oflag & ONLCR);
  } else {
    mode.c_oflag &= ~tcflag_t(ONLCR);
  }
  tcsetattr(0, TCSANOW, &mode);
}

bool window_size(int* columns, int* rows) {
  struct winsize ws{};
  // Standard output is asked first, then standard input, so a redirected output still gets the
  // size from the terminal on input.
  if (ioctl(1, TIOCGWINSZ, &ws) != 0 && ioctl(0, TIOCGWINSZ, &ws) != 0) return false;
  // A size of zero columns or rows counts as unknown.
  if (ws.ws_col == 0 || ws.ws_row == 0) return false;
  *columns = ws.ws_col;
  *rows = ws.ws_row;
  return true;
}

int read_byte(int timeout_ms) {
  for (;;) {
    // wait_input answers 0 only when input is ready; kTimeout, kResized and kEnded pass straight
    // through.
    int ready = wait_input(timeout_ms);
    if (ready != 0) return ready;
    unsigned char b;
    ssize_t r = read(0, &b, 1);
    if (r == 1) return b;
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return kEnded;
  }
}

int wait_input(int timeout_ms) {
  for (;;) {
    struct pollfd fds[2];
    fds[0] = {0, POLLIN, 0};
    fds[1] = {g_resize_pipe[0], POLLIN, 0};
    // A negative timeout becomes poll's -1, a wait without end.
    int n = poll(fds, g_resize_pipe[0] >= 0 ? 2 : 1, timeout_ms < 0 ? -1 : timeout_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return kEnded;
    }
    if (n == 0) return kTimeout;
    // A resize is reported before pending keys, which stay unread for the next call. The whole
    // pipe is drained, so three resizes since the last wait give one kResized.
    if (g_resize_pipe[0] >= 0 && (fds[1].revents & POLLIN)) {
      char drain[64];
      while (read(g_resize_pipe[0], drain, sizeof drain) > 0) {
      }
      return kResized;
    }
    // On POLLHUP or POLLERR it still answers 0, and the read that follows then yields kEnded.
    if (fds[0].revents & POLLNVAL) return kEnded;
    return 0;
  }
}

long read_available(void* buffer, std::size_t n) {
  struct pollfd fd = {0, POLLIN, 0};
  for (;;) {
    // A timeout of 0 makes the poll only look, never wait.
    int ready = poll(&fd, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (fd.revents & POLLNVAL)) return -1;
    if (ready == 0) return 0;
    ssize_t r = read(0, buffer, n);
    if (r > 0) return long(r);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return -1;
  }
}

bool write_all(const void* bytes, std::size_t n) {
  const char* p = static_cast<const char*>(bytes);
  while (n > 0) {
    ssize_t w = write(1, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {  // a non-blocking terminal: wait until it takes more
        struct pollfd out = {1, POLLOUT, 0};
        poll(&out, 1, -1);
        continue;
      }
      return false;
    }
    p += w;
    n -= std::size_t(w);
  }
  return true;
}

bool input_is_terminal() { return isatty(0) == 1; }

long read_input(void* buffer, std::size_t n) {
  for (;;) {
    ssize_t r = read(0, buffer, n);
    if (r >= 0) return long(r);
    if (errno != EINTR) return -1;
  }
}

bool input_is_file() {
  struct stat st;
  return fstat(0, &st) == 0 && S_ISREG(st.st_mode);
}

long long input_position() {
  off_t at = lseek(0, 0, SEEK_CUR);
  return at < 0 ? -1 : (long long)at;
}

// lseek returns the new offset, so anything other than the requested offset means the move failed.
bool set_input_position(long long offset) { return lseek(0, off_t(offset), SEEK_SET) == off_t(offset); }

}  // namespace zot::platform::terminal
