// Shared by the View backend's tests: a terminal that takes the bytes the
// frame writer sends (text, cursor moves, erases, SGR sequences) and keeps
// each cell's character with the style it ended with, so that tests check
// what a user sees, whatever sequences brought it there.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/unicode.h"
#include "view/screen_buffer.h"

namespace zot::view_test {

// What one cell of the terminal shows: its character (0 for the right half
// of a wide one) and the style it was written in.
struct Shown {
  u32 glyph = ' ';
  u32 foreground = view::kColourDefault;
  u32 background = view::kColourDefault;
  u32 attributes = 0;
};

class Terminal {
 public:
  Terminal(i32 columns, i32 rows) : columns_(columns), rows_(rows), cells_(std::size_t(columns * rows)) {}

  // Bytes as the terminal receives them.
  void feed(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      u8 b = u8(bytes[i]);
      if (b == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        i = control(bytes, i + 2);
      } else if (b == '\r') {
        x_ = 0;
        wrap_ = false;
        i++;
      } else if (b == '\n') {
        line_feed();
        wrap_ = false;
        i++;
      } else {
        i32 cp;
        const u8* start = reinterpret_cast<const u8*>(bytes.data()) + i;
        const u8* next = unicode::decode_utf8_char(start, reinterpret_cast<const u8*>(bytes.data()) + bytes.size(), cp);
        i += std::size_t(next - start);
        if (cp >= 0x20) put(u32(cp));
      }
    }
  }

  const Shown& at(i32 column, i32 row) const { return cells_[std::size_t(row * columns_ + column)]; }
  i32 cursor_column() const { return x_; }
  i32 cursor_row() const { return y_; }
  i32 rows() const { return rows_; }

  // The row's characters, the right halves of wide ones left out.
  std::string line(i32 row) const {
    std::string out;
    for (i32 c = 0; c < columns_; c++) {
      u32 g = at(c, row).glyph;
      if (g == 0) continue;
      u8 buf[4];
      out.append(reinterpret_cast<const char*>(buf), std::size_t(unicode::encode_utf8_char(g, buf)));
    }
    return out;
  }

  // Where the cell of a screen buffer at column, row differs from what this
  // terminal shows at column, row + top: "" when they look the same. A cell
  // shows as the frame writer promises: "*" when masked, a space for no
  // character or one the terminal would act on, and a space for either half
  // of a wide character whose other half was painted over.
  std::string differs(const view::ScreenBuffer& s, i32 top = 0) const {
    for (i32 r = 0; r < s.height(); r++) {
      for (i32 c = 0; c < s.width(); c++) {
        const view::ScreenCell& want = s.at(c, r);
        const Shown& got = at(c, r + top);
        u32 glyph = glyph_of(s, c, r);
        if (glyph == 0) {
          if (got.glyph != 0) return "right half " + std::to_string(c) + "," + std::to_string(r);
          continue;
        }
        u32 attrs = want.attributes & kWritten, fg = want.foreground;
        u32 got_attrs = got.attributes, got_fg = got.foreground;
        // On a space only the background, reverse, underline and strike show.
        if (glyph == ' ' && !(attrs & (view::kAttrReverse | view::kAttrUnderline | view::kAttrStrike)))
          attrs = got_attrs = fg = got_fg = 0;
        if (got.glyph != glyph || got_fg != fg || got.background != want.background || got_attrs != attrs)
          return "cell " + std::to_string(c) + "," + std::to_string(r);
      }
    }
    return "";
  }

  // What a cell of the buffer shows: 0 for the right half of a wide one.
  static u32 glyph_of(const view::ScreenBuffer& s, i32 c, i32 r) {
    auto wide_lead = [&s, r](i32 col) {
      const view::ScreenCell& cell = s.at(col, r);
      return !(cell.attributes & (view::kAttrMasked | view::kAttrContinuation)) &&
             unicode::char_width(cell.code_point) == 2 && col + 1 < s.width() &&
             (s.at(col + 1, r).attributes & view::kAttrContinuation);
    };
    const view::ScreenCell& cell = s.at(c, r);
    if (cell.attributes & view::kAttrMasked) return '*';
    if (cell.attributes & view::kAttrContinuation) return c > 0 && wide_lead(c - 1) ? 0 : ' ';
    const u32 cp = cell.code_point;
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return ' ';
    int w = unicode::char_width(cp);
    if (w == 2) return wide_lead(c) ? cp : ' ';
    return w == 1 ? cp : ' ';
  }

  static constexpr u32 kWritten = view::kAttrBold | view::kAttrDim | view::kAttrReverse | view::kAttrUnderline |
                                  view::kAttrStrike | view::kAttrItalic;

 private:
  Shown& cell(i32 column, i32 row) { return cells_[std::size_t(row * columns_ + column)]; }

  void line_feed() {
    if (y_ + 1 < rows_) {
      y_++;
      return;
    }
    cells_.erase(cells_.begin(), cells_.begin() + columns_);
    cells_.resize(std::size_t(columns_ * rows_), Shown{' ', 0, style_.background, 0});
  }

  void put(u32 cp) {
    int w = unicode::char_width(cp);
    if (w <= 0) return;
    if (wrap_ || x_ + w > columns_) {
      wrapped = true;
      x_ = 0;
      line_feed();
    }
    wrap_ = false;
    Shown s = style_;
    s.glyph = cp;
    cell(x_, y_) = s;
    if (w == 2) {
      s.glyph = 0;
      cell(x_ + 1, y_) = s;
    }
    x_ += w;
    if (x_ >= columns_) {
      x_ = columns_ - 1;
      wrap_ = true;
    }
  }

  void erase(i32 from_column, i32 from_row) {
    for (i32 r = from_row; r < rows_; r++)
      for (i32 c = r == from_row ? from_column : 0; c < columns_; c++) cell(c, r) = Shown{' ', 0, style_.background, 0};
  }

  std::size_t control(const std::string& b, std::size_t i) {
    std::vector<i32> p;
    i32 v = 0;
    bool any = false;
    bool priv = false;
    for (; i < b.size(); i++) {
      char c = b[i];
      if (c == '?') {
        priv = true;
      } else if (c >= '0' && c <= '9') {
        v = v * 10 + (c - '0');
        any = true;
      } else if (c == ';') {
        p.push_back(v);
        v = 0;
        any = true;
      } else {
        if (any) p.push_back(v);
        if (!priv) command(c, p);
        return i + 1;
      }
    }
    return i;
  }

  void command(char c, const std::vector<i32>& p) {
    i32 n = p.empty() || p[0] == 0 ? 1 : p[0];
    if (c != 'm') wrap_ = false;
    switch (c) {
      case 'A': y_ = std::max(0, y_ - n); break;
      case 'B': y_ = std::min(rows_ - 1, y_ + n); break;
      case 'C': x_ = std::min(columns_ - 1, x_ + n); break;
      case 'D': x_ = std::max(0, x_ - n); break;
      case 'H':
        y_ = std::min(rows_, std::max(1, p.empty() ? 1 : p[0])) - 1;
        x_ = std::min(columns_, std::max(1, p.size() < 2 ? 1 : p[1])) - 1;
        break;
      case 'J':
        if (p.empty() || p[0] == 0) erase(x_, y_);
        if (!p.empty() && p[0] == 2) erase(0, 0);
        break;
      case 'm': sgr(p); break;
      default: break;
    }
  }

  void sgr(std::vector<i32> p) {
    if (p.empty()) p.push_back(0);
    for (std::size_t i = 0; i < p.size(); i++) {
      i32 n = p[i];
      u32& a = style_.attributes;
      switch (n) {
        case 0: style_ = Shown{}; break;
        case 1: a |= view::kAttrBold; break;
        case 2: a |= view::kAttrDim; break;
        case 3: a |= view::kAttrItalic; break;
        case 4: a |= view::kAttrUnderline; break;
        case 7: a |= view::kAttrReverse; break;
        case 9: a |= view::kAttrStrike; break;
        case 22: a &= ~(view::kAttrBold | view::kAttrDim); break;
        case 23: a &= ~view::kAttrItalic; break;
        case 24: a &= ~view::kAttrUnderline; break;
        case 27: a &= ~view::kAttrReverse; break;
        case 29: a &= ~view::kAttrStrike; break;
        case 39: style_.foreground = 0; break;
        case 49: style_.background = 0; break;
        case 38:
        case 48: {
          u32 colour = 0;
          if (i + 2 < p.size() && p[i + 1] == 5) {
            colour = view::colour_256(u32(p[i + 2]));
            i += 2;
          } else if (i + 4 < p.size() && p[i + 1] == 2) {
            colour = view::colour_rgb(u32(p[i + 2]), u32(p[i + 3]), u32(p[i + 4]));
            i += 4;
          }
          (n == 38 ? style_.foreground : style_.background) = colour;
          break;
        }
        default:
          if (n >= 30 && n <= 37) style_.foreground = view::colour_16(u32(n - 30));
          if (n >= 90 && n <= 97) style_.foreground = view::colour_16(u32(n - 80));
          if (n >= 40 && n <= 47) style_.background = view::colour_16(u32(n - 40));
          if (n >= 100 && n <= 107) style_.background = view::colour_16(u32(n - 90));
          break;
      }
    }
  }

 public:
  bool wrapped = false;  // a character went past the right edge

 private:
  i32 columns_, rows_;
  std::vector<Shown> cells_;
  i32 x_ = 0, y_ = 0;
  bool wrap_ = false;
  Shown style_{};
};

}  // namespace zot::view_test
