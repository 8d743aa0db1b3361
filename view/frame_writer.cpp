#include "view/frame_writer.h"

#include <cstdio>

#include "runtime/unicode.h"
#include "view/tty.h"

namespace zot::view {

namespace {

// SGR parameters of the 16 colours by index: background, foreground.
const char* const kPalette16[18][2] = {
    {"40", "30"}, {"41", "31"}, {"42", "32"}, {"43", "33"},   {"44", "34"},   {"45", "35"},
    {"46", "36"}, {"47", "37"}, {"0", "0"},   {"49", "39"},   {"100", "90"},  {"101", "91"},
    {"102", "92"}, {"103", "93"}, {"104", "94"}, {"105", "95"}, {"106", "96"}, {"107", "97"},
};

void sgr(std::string& out, const char* parameter) {
  out += "\033[";
  out += parameter;
  out += 'm';
}

void append_number(std::string& out, const char* format, i32 n) {
  char buf[24];
  int len = std::snprintf(buf, sizeof buf, format, n);
  out.append(buf, std::size_t(len));
}

// On and off for one attribute, as a change needs.
void toggle(std::string& out, u32 from, u32 to, u32 bit, const char* on, const char* off) {
  if ((to & bit) && !(from & bit)) sgr(out, on);
  if ((from & bit) && !(to & bit)) sgr(out, off);
}

}  // namespace

void append_colour_parameter(std::string& out, u32 colour, bool background) {
  u32 value = colour & 0xFFFFFF;
  char buf[24];
  switch (colour_kind(colour)) {
    case 0:
      out += background ? "49" : "39";
      return;
    case 1: {
      u32 index = value & 0x1F;
      out += index < 18 ? kPalette16[index][background ? 0 : 1] : "0";
      return;
    }
    case 2: {
      int len = std::snprintf(buf, sizeof buf, background ? "48;5;%u" : "38;5;%u", value & 0xFF);
      out.append(buf, std::size_t(len));
      return;
    }
    case 4: {
      int len = std::snprintf(buf, sizeof buf, background ? "48;2;%u;%u;%u" : "38;2;%u;%u;%u", value >> 16,
                              (value >> 8) & 0xFF, value & 0xFF);
      out.append(buf, std::size_t(len));
      return;
    }
    default:
      out += "0";
  }
}

void append_style_change(std::string& out, const ScreenCell& from, const ScreenCell& to) {
  u32 a = from.attributes, b = to.attributes;
  // Bold and dim share their off sequence: switching one off switches both,
  // so the one that stays is sent again after it.
  if ((b & kAttrDim) && !(a & kAttrDim)) {
    sgr(out, "2");
    a |= kAttrDim;
  } else if ((a & kAttrDim) && !(b & kAttrDim)) {
    sgr(out, "22");
    a &= ~(kAttrDim | kAttrBold);
  }
  toggle(out, a, b, kAttrReverse, "7", "27");
  if ((b & kAttrBold) && !(a & kAttrBold)) {
    sgr(out, "1");
  } else if ((a & kAttrBold) && !(b & kAttrBold)) {
    sgr(out, "22");
    if (b & kAttrDim) sgr(out, "2");
  }
  toggle(out, a, b, kAttrItalic, "3", "23");
  toggle(out, a, b, kAttrStrike, "9", "29");
  toggle(out, a, b, kAttrUnderline, "4", "24");
  if (from.foreground != to.foreground) {
    out += "\033[";
    append_colour_parameter(out, to.foreground, false);
    out += 'm';
  }
  if (from.background != to.background) {
    out += "\033[";
    append_colour_parameter(out, to.background, true);
    out += 'm';
  }
}

void append_cell_text(std::string& out, u32 cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp > unicode::kMaxCodePoint) {
    out += ' ';
    return;
  }
  u8 buf[4];
  int n = unicode::encode_utf8_char(cp, buf);
  out.append(reinterpret_cast<const char*>(buf), std::size_t(n));
}

void build_frame(const ScreenBuffer& screen, FrameState& state, std::string& out) {
  out.clear();
  i32 width = screen.width(), height = screen.height();
  if (width < 1 || height < 1) return;
  if (state.full_screen) {
    out += "\033[H";
  } else {
    out += '\r';
    if (state.rows_up > 0) append_number(out, "\033[%dA", state.rows_up);
    out += "\033[0J";
  }
  ScreenCell current{};
  for (i32 row = 0; row < height; row++) {
    for (i32 column = 0; column < width; column++) {
      const ScreenCell& cell = screen.at(column, row);
      if (cell.attributes & kAttrContinuation) continue;
      append_style_change(out, current, cell);
      current = cell;
      if (cell.attributes & kAttrMasked) {
        out += '*';
      } else if (cell.code_point == 0) {
        out += ' ';
      } else {
        append_cell_text(out, cell.code_point);
      }
    }
    if (row + 1 < height) {
      current.background = kColourDefault;
      out += "\033[49m\r\n";
    }
  }
  append_style_change(out, current, ScreenCell{});
  if (state.caret && state.caret_column >= 0 && state.caret_row >= 0) {
    out += '\r';
    i32 up = height - (state.caret_row + 1);
    if (up > 0) append_number(out, "\033[%dA", up);
    if (state.caret_column > 0) append_number(out, "\033[%dC", state.caret_column);
    state.rows_up = state.caret_row;
  } else {
    state.rows_up = height - 1;
  }
}

bool write_frame(const ScreenBuffer& screen, FrameState& state, std::string& out) {
  build_frame(screen, state, out);
  if (out.empty()) return false;
  tty::write(out.data(), out.size());
  out.clear();
  state.painted_once = true;
  return true;
}

void erase_inline_area(FrameState& state, std::string& out) {
  out.clear();
  if (state.painted_once) {
    out += '\r';
    if (state.rows_up > 0) append_number(out, "\033[%dA", state.rows_up);
    out += "\033[0J";
  }
  // The area is gone until the next frame: the cursor stands where it began.
  state.painted_once = false;
  state.rows_up = 0;
  // The area is gone: the loop's end has nothing to step below until a
  // frame is painted again.
  state.painted_once = false;
  tty::write(out.data(), out.size());
  out.clear();
}

}  // namespace zot::view
