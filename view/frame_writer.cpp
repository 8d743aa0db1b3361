#include "view/frame_writer.h"

#include <cstdio>
#include <cstring>

#include "runtime/unicode.h"
#include "view/tty.h"

namespace zot::view {

namespace {

// The attributes a terminal is told of; the others stay in the cells.
constexpr u32 kWritten = kAttrBold | kAttrDim | kAttrReverse | kAttrUnderline | kAttrStrike | kAttrItalic;
// On a space only these show.
constexpr u32 kShownOnSpace = kAttrReverse | kAttrUnderline | kAttrStrike;

// SGR parameters of the 16 colours by index: background, foreground.
const char* const kPalette16[18][2] = {
    {"40", "30"}, {"41", "31"}, {"42", "32"}, {"43", "33"},   {"44", "34"},   {"45", "35"},
    {"46", "36"}, {"47", "37"}, {"0", "0"},   {"49", "39"},   {"100", "90"},  {"101", "91"},
    {"102", "92"}, {"103", "93"}, {"104", "94"}, {"105", "95"}, {"106", "96"}, {"107", "97"},
};

struct AttributeCode {
  u32 bit;
  const char* on;
  const char* off;
};
// In the order a change turns them on; bold and dim share their off.
constexpr AttributeCode kCodes[] = {
    {kAttrDim, "2", "22"},    {kAttrReverse, "7", "27"}, {kAttrBold, "1", "22"},
    {kAttrItalic, "3", "23"}, {kAttrStrike, "9", "29"},  {kAttrUnderline, "4", "24"},
};

void append_number(std::string& out, const char* format, i32 n) {
  char buf[24];
  int len = std::snprintf(buf, sizeof buf, format, n);
  out.append(buf, std::size_t(len));
}

void append_move(std::string& out, const char* format, i32 row, i32 column) {
  char buf[32];
  int len = std::snprintf(buf, sizeof buf, format, row, column);
  out.append(buf, std::size_t(len));
}

// The SGR parameter of a colour value into buf (room for 24); its length.
std::size_t colour_parameter(char* buf, u32 colour, bool background) {
  u32 value = colour & 0xFFFFFF;
  int len = 0;
  switch (colour_kind(colour)) {
    case 0:
      len = std::snprintf(buf, 24, "%s", background ? "49" : "39");
      break;
    case 1: {
      u32 index = value & 0x1F;
      len = std::snprintf(buf, 24, "%s", index < 18 ? kPalette16[index][background ? 0 : 1] : "0");
      break;
    }
    case 2:
      len = std::snprintf(buf, 24, background ? "48;5;%u" : "38;5;%u", value & 0xFF);
      break;
    case 4:
      len = std::snprintf(buf, 24, background ? "48;2;%u;%u;%u" : "38;2;%u;%u;%u", value >> 16, (value >> 8) & 0xFF,
                          value & 0xFF);
      break;
    default:
      len = std::snprintf(buf, 24, "0");
  }
  return std::size_t(len);
}

// The parameters of one SGR sequence, built without allocating: the
// longest (every attribute and two true colours) takes about 50 bytes.
class Params {
 public:
  void add(const char* p) { add(p, std::strlen(p)); }
  void add(const char* p, std::size_t n) {
    if (n_ > 0) put(";", 1);
    put(p, n);
  }
  void add_colour(u32 colour, bool background) {
    char buf[24];
    std::size_t n = colour_parameter(buf, colour, background);
    add(buf, n);
  }
  bool empty() const { return n_ == 0; }
  std::size_t size() const { return n_; }
  void append_to(std::string& out) const { out.append(buf_, n_); }

 private:
  void put(const char* p, std::size_t n) {
    if (n_ + n > sizeof buf_) return;
    std::memcpy(buf_ + n_, p, n);
    n_ += n;
  }
  char buf_[96];
  std::size_t n_ = 0;
};

// A colour whose parameter is "0" (no colour of its kind) resets every
// attribute and colour with it.
bool resets(u32 colour) {
  u32 kind = colour_kind(colour);
  if (kind == 0 || kind == 2 || kind == 4) return false;
  return kind != 1 || (colour & 0x1F) == 8 || (colour & 0x1F) >= 18;
}

// What one column (or two, for a wide character) shows: the character and
// the style it is written in. Cells that look the same make the same unit.
struct Unit {
  u32 glyph;
  i32 width;
  u32 foreground, background, attributes;
  bool operator==(const Unit& o) const {
    return glyph == o.glyph && width == o.width && foreground == o.foreground && background == o.background &&
           attributes == o.attributes;
  }
};

bool printable(u32 cp) { return cp >= 0x20 && !(cp >= 0x7F && cp < 0xA0) && cp <= unicode::kMaxCodePoint; }

Unit unit_at(const ScreenBuffer& s, i32 column, i32 row) {
  const ScreenCell& cell = s.at(column, row);
  Unit u{' ', 1, cell.foreground, cell.background, cell.attributes & kWritten};
  const u32 cp = cell.code_point;
  if (cell.attributes & kAttrMasked) {
    u.glyph = '*';
  } else if (cell.attributes & kAttrContinuation) {
    // The right half of no wide character: a space.
  } else if (cp != 0 && printable(cp)) {
    int w = unicode::char_width(cp);
    if (w == 1) {
      u.glyph = cp;
    } else if (w == 2 && column + 1 < s.width() && (s.at(column + 1, row).attributes & kAttrContinuation)) {
      u.glyph = cp;
      u.width = 2;
    }
    // A wide character whose right half was painted over shows as a space.
  }
  if (u.glyph == ' ' && !(u.attributes & kShownOnSpace)) {
    u.foreground = kColourDefault;
    u.attributes = 0;
  }
  return u;
}

bool blank(const Unit& u) { return u.glyph == ' ' && u.background == kColourDefault && u.attributes == 0; }

ScreenCell style_of(const Unit& u) { return ScreenCell{0, u.background, u.foreground, u.attributes}; }

// The terminal as the bytes so far leave it: the cursor's cell in the area
// (column -1: not known, or past the row's end) and the style it writes in.
class Pen {
 public:
  Pen(std::string& out, const FrameState& state, i32 width)
      : out_(out), full_screen_(state.full_screen), width_(width), row_(state.rows_up),
        column_(state.cursor_column) {}

  i32 row() const { return row_; }
  i32 column() const { return column_; }

  void write(const Unit& u) {
    set_style(style_of(u));
    append_cell_text(out_, u.glyph);
    column_ += u.width;
    // At the right edge the terminal may hold the cursor on the last
    // column: nothing moves from there by counting.
    if (column_ >= width_) column_ = -1;
  }

  void set_style(const ScreenCell& style) {
    append_style_change(out_, style_, style);
    style_ = style;
  }

  void new_line() {
    // A line that scrolls the terminal takes the background in use.
    if (style_.background != kColourDefault) {
      ScreenCell s = style_;
      s.background = kColourDefault;
      set_style(s);
    }
    out_ += "\r\n";
    row_++;
    column_ = 0;
  }

  void move_to(i32 row, i32 column) {
    if (row == row_ && column == column_) return;
    if (row == row_ && column_ >= 0 && column > column_) {
      append_number(out_, "\033[%dC", column - column_);
    } else if (full_screen_) {
      if (column == 0) {
        append_number(out_, "\033[%dH", row + 1);
      } else {
        append_move(out_, "\033[%d;%dH", row + 1, column + 1);
      }
    } else {
      out_ += '\r';
      if (row < row_) append_number(out_, "\033[%dA", row_ - row);
      if (row > row_) append_number(out_, "\033[%dB", row - row_);
      if (column > 0) append_number(out_, "\033[%dC", column);
    }
    row_ = row;
    column_ = column;
  }

  // Reaches a cell of this row: a short run of unchanged cells in the
  // style in use is written again, shorter than a move over it.
  void reach(const ScreenBuffer& screen, i32 row, i32 column) {
    constexpr i32 kRewrite = 4;
    if (row == row_ && column_ >= 0 && column > column_ && column - column_ <= kRewrite) {
      bool cheap = true;
      for (i32 c = column_; c < column && cheap; c++) {
        Unit u = unit_at(screen, c, row);
        cheap = u.width == 1 && style_of(u).background == style_.background &&
                style_of(u).foreground == style_.foreground && u.attributes == (style_.attributes & kWritten);
      }
      if (cheap) {
        for (i32 c = column_; c < column; c++) write(unit_at(screen, c, row));
        return;
      }
    }
    move_to(row, column);
  }

 private:
  std::string& out_;
  bool full_screen_;
  i32 width_;
  i32 row_;
  i32 column_;
  ScreenCell style_{};
};

// The cells are cleared first, in the default style: what stays blank at
// a row's end needs no writing.
void clear_area(const FrameState& state, std::string& out) {
  out += "\033[0m";
  if (state.full_screen) {
    out += "\033[H\033[J";
  } else {
    out += '\r';
    if (state.rows_up > 0) append_number(out, "\033[%dA", state.rows_up);
    out += "\033[0J";
  }
}

void every_cell(const ScreenBuffer& screen, Pen& pen) {
  for (i32 row = 0; row < screen.height(); row++) {
    i32 end = 0;
    for (i32 c = 0; c < screen.width();) {
      Unit u = unit_at(screen, c, row);
      if (!blank(u)) end = c + u.width;
      c += u.width;
    }
    for (i32 c = 0; c < end;) {
      Unit u = unit_at(screen, c, row);
      pen.write(u);
      c += u.width;
    }
    if (row + 1 < screen.height()) pen.new_line();
  }
}

void changed_cells(const ScreenBuffer& screen, const ScreenBuffer& shown, Pen& pen) {
  for (i32 row = 0; row < screen.height(); row++) {
    bool force = false;
    for (i32 c = 0; c < screen.width();) {
      Unit now = unit_at(screen, c, row);
      if (force || !(now == unit_at(shown, c, row))) {
        pen.reach(screen, row, c);
        pen.write(now);
      }
      c += now.width;
      // A wide character shown before that this write covered half of:
      // what its other half shows now is written too, not left to the
      // terminal.
      force = c < screen.width() && unit_at(shown, c - 1, row).width == 2;
    }
  }
}

}  // namespace

void append_colour_parameter(std::string& out, u32 colour, bool background) {
  char buf[24];
  out.append(buf, colour_parameter(buf, colour, background));
}

void append_style_change(std::string& out, const ScreenCell& from, const ScreenCell& to) {
  const u32 a = from.attributes & kWritten, b = to.attributes & kWritten;
  if (a == b && from.foreground == to.foreground && from.background == to.background) return;
  // From the default style: every attribute and colour of the new one.
  Params reset;
  reset.add("0");
  for (const AttributeCode& code : kCodes)
    if (b & code.bit) reset.add(code.on);
  if (to.foreground != kColourDefault && !resets(to.foreground)) reset.add_colour(to.foreground, false);
  if (to.background != kColourDefault && !resets(to.background)) reset.add_colour(to.background, true);
  Params step;
  if (!resets(to.foreground) && !resets(to.background)) {
    // Only what differs; one "22" ends both bold and dim, so the one that
    // stays is turned on again.
    u32 now = a;
    if ((a & ~b) & (kAttrBold | kAttrDim)) {
      step.add("22");
      now &= ~(kAttrBold | kAttrDim);
    }
    for (const AttributeCode& code : kCodes) {
      if ((code.bit & (kAttrBold | kAttrDim)) || !(now & code.bit) || (b & code.bit)) continue;
      step.add(code.off);
      now &= ~code.bit;
    }
    for (const AttributeCode& code : kCodes)
      if ((b & code.bit) && !(now & code.bit)) step.add(code.on);
    if (from.foreground != to.foreground) step.add_colour(to.foreground, false);
    if (from.background != to.background) step.add_colour(to.background, true);
  }
  out += "\033[";
  (!step.empty() && step.size() <= reset.size() ? step : reset).append_to(out);
  out += 'm';
}

void append_cell_text(std::string& out, u32 cp) {
  if (!printable(cp)) {
    out += ' ';
    return;
  }
  u8 buf[4];
  int n = unicode::encode_utf8_char(cp, buf);
  out.append(reinterpret_cast<const char*>(buf), std::size_t(n));
}

void build_frame(const ScreenBuffer& screen, FrameState& state, std::string& out) {
  out.clear();
  const i32 width = screen.width(), height = screen.height();
  if (width < 1 || height < 1) return;
  const bool whole = !state.painted_once || state.repaint || state.shown.width() != width ||
                     state.shown.height() != height;
  if (whole) {
    clear_area(state, out);
    state.rows_up = 0;
    state.cursor_column = 0;
  }
  Pen pen(out, state, width);
  if (whole) {
    every_cell(screen, pen);
  } else {
    changed_cells(screen, state.shown, pen);
  }
  pen.set_style(ScreenCell{});
  if (state.caret && state.caret_column >= 0 && state.caret_row >= 0) pen.move_to(state.caret_row, state.caret_column);
  state.rows_up = pen.row();
  state.cursor_column = pen.column();
  state.repaint = false;
  state.shown = screen;
}

bool write_frame(const ScreenBuffer& screen, FrameState& state, std::string& out) {
  build_frame(screen, state, out);
  if (screen.width() >= 1 && screen.height() >= 1) state.painted_once = true;
  if (out.empty()) return false;
  tty::write(out.data(), out.size());
  out.clear();
  return true;
}

void erase_inline_area(FrameState& state, std::string& out) {
  out.clear();
  if (state.painted_once) {
    out += '\r';
    if (state.rows_up > 0) append_number(out, "\033[%dA", state.rows_up);
    out += "\033[0J";
  }
  // The area is gone until the next frame, which is written whole: the
  // cursor stands where it began, and the loop's end has nothing to step
  // below.
  state.painted_once = false;
  state.rows_up = 0;
  state.cursor_column = 0;
  tty::write(out.data(), out.size());
  out.clear();
}

}  // namespace zot::view
