/*
 * Checks and runs blocks of the Draw dialect on the terminal screen. enter guards against deep
 * recursion and against a block that is already running, then a Walker steps through the block.
 * The Walker takes each command's arguments in order and fails at the first value that does not
 * fit. Only box, triangle, circle, ellipse, line and text paint, and only when the context has a
 * screen; the rest are just checked. A failure goes through draw_error, which raises the language
 * error unless system/view/silent? is true, and otherwise throws a DrawStop that run_draw catches
 * or passes on.
 */
#include "view/draw.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "datatypes/context.h"
#include "datatypes/error.h"
#include "datatypes/object.h"
#include "datatypes/pair.h"
#include "datatypes/system.h"
#include "runtime/cycles.h"
#include "runtime/errors.h"
#include "runtime/rooted.h"
#include "runtime/stack.h"
#include "runtime/symbol.h"
#include "view/colours.h"
#include "view/draw_shapes.h"
#include "view/text_layout.h"

namespace zot::view {

namespace {

// The dialect's words: the commands first, then the shape sub-dialect's own,
// then the words that arguments may be.
enum Keyword : u8 {
  // The order must match kKeywordNames, since a keyword's value is its index there. kCommandCount
  // splits the commands from the words that only shapes or arguments use, and kLine, kArc and
  // kCurve serve in shapes too.
  kPen, kFillPen, kBox, kLineWidth, kLineJoin, kLineCap, kLinePattern, kTriangle, kPolygon, kCircle, kEllipse,
  kAntiAlias, kFont, kText, kArc, kCurve, kSpline, kImage, kShadow, kClip, kShape, kRotate, kScale, kTranslate,
  kSkew, kTransform, kPush, kMatrix, kResetMatrix, kInvertMatrix, kLine,
  kCommandCount,
  kMove = kCommandCount, kHline, kVline, kCurv, kQcurve, kQcurv, kClose,
  kOff, kLinear, kRadial, kDiamond, kPad, kRepeat, kReflect, kPattern, kBitmap, kTile, kFlipX, kFlipY, kFlipXY,
  kClamp, kClosed, kBorder, kCrop, kInset, kReplace, kIntersect, kUnion, kXor, kExclude, kSweep, kLarge,
  kKeywordCount
};

constexpr const char* kKeywordNames[kKeywordCount] = {
    "pen", "fill-pen", "box", "line-width", "line-join", "line-cap", "line-pattern", "triangle", "polygon",
    "circle", "ellipse", "anti-alias", "font", "text", "arc", "curve", "spline", "image", "shadow", "clip",
    "shape", "rotate", "scale", "translate", "skew", "transform", "push", "matrix", "reset-matrix",
    "invert-matrix", "line",
    "move", "hline", "vline", "curv", "qcurve", "qcurv", "close",
    "off", "linear", "radial", "diamond", "pad", "repeat", "reflect", "pattern", "bitmap", "tile", "flip-x",
    "flip-y", "flip-xy", "clamp", "closed", "border", "crop", "inset", "replace", "intersect", "union", "xor",
    "exclude", "sweep", "large",
};

// Canonical symbols of the keywords, interned on the first run.
u32 g_keywords[kKeywordCount];

void intern_keywords() {
  // Interning happens once: a set first entry means the table is already filled.
  if (g_keywords[0]) return;
  for (int i = 0; i < kKeywordCount; i++) g_keywords[i] = symbol::resolve(symbol::make(kKeywordNames[i]));
}

// The keyword a word! (or, in shapes, a lit-word!) spells; -1 for none.
int keyword_of(const Cell& c, bool lit_too = false) {
  if (!c.is(T_WORD) && !(lit_too && c.is(T_LIT_WORD))) return -1;
  // Words are compared by canonical symbol, so any word that resolves to the same canonical symbol
  // matches the keyword.
  const u32 s = symbol::resolve(c.word_symbol());
  for (int i = 0; i < kKeywordCount; i++)
    if (g_keywords[i] == s) return i;
  return -1;
}

// The value of a word, unset when it has none: an argument never raises the
// language's lookup errors, a wrong one is the dialect's.
Cell word_value(const Cell& w) {
  Cell v;
  set_unset(&v);
  const u32 ctx = w.word_context();
  if (!ctx) return v;
  i32 index = w.word_index();
  // A word with no index is looked up by symbol. An index past the context's words, or no binding
  // at all, gives unset rather than an error.
  if (index < 0) index = context::find_word(ctx, w.word_symbol(), false);
  if (index < 0 || u32(index) >= context::word_count(ctx)) return v;
  if (const Cell* slot = context::value_at(ctx, u32(index))) v = *slot;
  return v;
}

FaceWidgetFn g_face_widget = nullptr;

// A float as whole cells toward zero, held where sums cannot overflow.
i64 whole(double d) {
  // NaN gives 0, and the value is held within plus or minus 1e12 before truncating, so 2.7 gives
  // 2, -2.7 gives -2 and 1e20 gives 1000000000000.
  if (std::isnan(d)) return 0;
  constexpr double kLimit = 1e12;
  return i64(std::trunc(std::fmax(-kLimit, std::fmin(kLimit, d))));
}

// The screen colour of a tuple!.
u32 screen_colour(const Cell& tuple) { return rgb_to_palette(tuple_to_rgb(&tuple)); }

// Runs a block (of commands, or of the shape sub-dialect) unless it is
// running already.
void enter(DrawContext& ctx, const Cell& block, bool shapes);

// Walks one block of commands (or of the shape sub-dialect).
class Walker {
 public:
  Walker(DrawContext& ctx, const Cell* block) : ctx_(ctx), block_(*block) {
    // A negative index is read as the block's head.
    at_ = block->series_index() < 0 ? 0 : block->series_index();
    command_at_ = at_;
  }

  void run(bool shapes);

 private:
  i32 length() const { return i32(mem::series_of(block_.series_node())->length()); }
  bool more() const { return at_ < length(); }
  Cell current() const { return mem::series_of(block_.series_node())->cells()[at_]; }

  // The offending value: the current one, or the command that is missing
  // arguments at the block's end.
  ZOT_NORETURN void fail() {
    Cell position = block_;
    // At the block's end at_ points past the last value, so the command itself is reported
    // instead.
    position.set_series_index(more() ? at_ : command_at_);
    draw_error(&block_, &position);
  }
  void need(bool ok) {
    if (!ok) fail();
  }

  // The current value with a word taken for its value (keywords stay words).
  Cell argument() const {
    Cell v = current();
    // A word bound to a value stands for it, e.g. a word holding a tuple serves as a colour;
    // keywords are never looked up.
    if (v.is(T_WORD) && keyword_of(v) < 0) return word_value(v);
    return v;
  }

  bool keyword(Keyword k) {
    if (!more() || keyword_of(current()) != k) return false;
    at_++;
    return true;
  }
  // The one of the keywords that stands here (taken), or -1.
  int keyword_in(std::initializer_list<Keyword> ks) {
    if (!more()) return -1;
    const int k = keyword_of(current());
    for (Keyword want : ks) {
      if (k == want) {
        at_++;
        return k;
      }
    }
    return -1;
  }
  // Any word but a command's.
  bool plain_word() {
    if (!more()) return false;
    const Cell v = current();
    const int k = keyword_of(v);
    if (!v.is(T_WORD) || (k >= 0 && k < kCommandCount)) return false;
    at_++;
    return true;
  }

  template <class Accept>
  bool take(Cell* out, Accept accept) {
    if (!more()) return false;
    const Cell v = argument();
    // Nothing is consumed when the value does not fit, so optional arguments can be tried one
    // after another.
    if (!accept(v)) return false;
    *out = v;
    at_++;
    return true;
  }
  bool take_type(Cell* out, TypeId t) {
    return take(out, [t](const Cell& v) { return v.is(t); });
  }

  bool point(CellPoint* out) {
    Cell v;
    if (!take(&v, [](const Cell& c) { return c.is(T_PAIR) || c.is(T_POINT2D); })) return false;
    if (v.is(T_PAIR)) {
      *out = CellPoint{pair::x_of(&v), pair::y_of(&v)};
    } else {
      *out = CellPoint{whole(v.point_coord(0)), whole(v.point_coord(1))};
    }
    return true;
  }
  CellPoint need_point() {
    CellPoint p;
    need(point(&p));
    return p;
  }
  // Points while they follow; the count.
  int points(CellPoint* first = nullptr) {
    int n = 0;
    CellPoint p;
    while (point(&p)) {
      if (n == 0 && first) *first = p;
      n++;
    }
    return n;
  }

  bool number(double* out, bool percent_too = false) {
    Cell v;
    if (!take(&v, [percent_too](const Cell& c) {
          return c.is(T_INTEGER) || c.is(T_FLOAT) || (percent_too && c.is(T_PERCENT));
        }))
      return false;
    *out = v.is(T_INTEGER) ? double(v.int_value()) : v.float_value();
    return true;
  }
  double need_number(bool percent_too = false) {
    double d;
    need(number(&d, percent_too));
    return d;
  }

  bool colour(u32* out) {
    Cell v;
    if (!take_type(&v, T_TUPLE)) return false;
    *out = screen_colour(v);
    return true;
  }

  void need_block(Cell* out) { need(take_type(out, T_BLOCK)); }

  // A block run with the same context, painting as it goes.
  void nested(const Cell& block) { enter(ctx_, block, false); }
  // A block only checked: what it paints goes nowhere.
  void checked(const Cell& block) {
    // The copy has no screen, so the block is walked only for its errors, and any pen or font
    // change inside it stays in the copy.
    DrawContext quiet = ctx_;
    quiet.screen = nullptr;
    enter(quiet, block, false);
  }
  void shape(const Cell& block) { enter(ctx_, block, true); }

  bool painting() const { return ctx_.screen != nullptr; }
  DrawCanvas canvas() const { return DrawCanvas{ctx_.screen, ctx_.x, ctx_.y, ctx_.clip}; }
  DrawBrush brush() const { return DrawBrush{ctx_.pen_on, ctx_.pen_colour, ctx_.fill_on, ctx_.fill_colour}; }

  void set_position(const Cell& set_word);
  void command(Keyword k);
  void pen(bool outline);
  void gradient();
  void tile_mode() { keyword_in({kTile, kFlipX, kFlipY, kFlipXY, kClamp}); }
  void optional_start_end() {
    CellPoint p;
    if (point(&p)) need_point();
  }
  void image();
  void shadow();
  void clip();
  void font();
  void text();
  void draw_text_value(const Cell& value, CellPoint at);
  bool pen_selector() { return keyword_in({kPen, kFillPen}) >= 0; }
  void optional_block() {
    Cell b;
    if (take_type(&b, T_BLOCK)) nested(b);
  }
  void matrix();
  void shape_command(Keyword k);

  DrawContext& ctx_;
  Rooted block_;
  i32 at_;
  i32 command_at_;
};

void Walker::set_position(const Cell& set_word) {
  Cell word = set_word;
  if (!word.word_context()) fail();
  Cell position = block_;
  // The set-word gets the block positioned at the value after it; an unbound set-word fails the
  // draw.
  position.set_series_index(at_ + 1);
  context::set_in(&word, &position, word.word_context(), false);
}

// Commands, or with shapes those of the shape sub-dialect (where a
// lit-word stands for its word).
void Walker::run(bool shapes) {
  while (more()) {
    command_at_ = at_;
    const Cell v = current();
    if (v.is(T_SET_WORD)) {
      set_position(v);
      at_++;
      continue;
    }
    if (v.is(T_BLOCK)) {
      at_++;
      // A nested block runs in the same mode and with the same context, so its pen and fill
      // settings carry on after it.
      enter(ctx_, v, shapes);
      continue;
    }
    const int k = keyword_of(v, shapes);
    // Outside shapes only commands are allowed. Inside shapes any keyword, as a word or lit-word,
    // reaches shape_command, which rejects the rest.
    if (k < 0 || (!shapes && k >= kCommandCount)) fail();
    at_++;
    if (shapes) {
      shape_command(Keyword(k));
    } else {
      command(Keyword(k));
    }
  }
}

void Walker::pen(bool outline) {
  if (keyword(kOff)) {
    (outline ? ctx_.pen_on : ctx_.fill_on) = false;
    return;
  }
  u32 c;
  if (colour(&c)) {
    if (outline) {
      ctx_.pen_colour = c;
      ctx_.pen_on = true;
      // The pen colour also becomes the text colour unless a font has set one.
      if (!ctx_.font_colour) ctx_.text_colour = c;
    } else {
      ctx_.fill_colour = c;
      ctx_.fill_on = true;
    }
    return;
  }
  if (keyword_in({kLinear, kRadial, kDiamond}) >= 0) {
    gradient();
  } else if (keyword(kPattern)) {
    need_point();
    optional_start_end();
    tile_mode();
    Cell b;
    need_block(&b);
    // The pattern's block is checked but never painted.
    checked(b);
  } else if (keyword(kBitmap)) {
    Cell img;
    need(take_type(&img, T_IMAGE));
    optional_start_end();
    tile_mode();
  } else {
    fail();
  }
}

// Offsets, numbers and colours in any order, at least one colour, then the
// spread.
void Walker::gradient() {
  int colours = 0;
  // Colours, points and numbers are taken in any order until a value fits none of them; at least
  // one colour must have been seen.
  for (;;) {
    CellPoint p;
    double d;
    u32 c;
    if (colour(&c)) {
      colours++;
    } else if (!point(&p) && !number(&d)) {
      break;
    }
  }
  need(colours > 0);
  keyword_in({kPad, kRepeat, kReflect});
}

void Walker::image() {
  Cell img;
  need(take_type(&img, T_IMAGE));
  points();
  u32 key;
  // An optional colour key follows, then either border, or crop with two points.
  colour(&key);
  if (keyword(kBorder)) return;
  if (keyword(kCrop)) {
    need_point();
    need_point();
  }
}

void Walker::shadow() {
  if (keyword(kOff)) return;
  need_point();
  Cell n;
  // Up to two integers are taken, the second only after a first.
  if (take_type(&n, T_INTEGER)) take_type(&n, T_INTEGER);
  u32 c;
  colour(&c);
  keyword(kInset);
}

void Walker::clip() {
  Cell b;
  // A block here is a shape, checked with the shape words; otherwise two points bound the clip.
  if (take_type(&b, T_BLOCK)) {
    shape(b);
  } else {
    need_point();
    need_point();
  }
  keyword_in({kReplace, kIntersect, kUnion, kXor, kExclude});
  optional_block();
}

void Walker::font() {
  Cell f;
  need(take_type(&f, T_OBJECT));
  Rooted held = f;
  const Cell name = word::load("color");
  const Cell c = *object::select_word(&held, &name);
  // A font without a tuple colour clears font_colour, so text falls back to the pen colour again.
  ctx_.font_colour = c.is(T_TUPLE);
  if (ctx_.font_colour) ctx_.text_colour = screen_colour(c);
}

// The point and the value are checked even when nothing paints.
void Walker::text() {
  const CellPoint at = need_point();
  Cell v;
  need(take(&v, [](const Cell& c) { return c.is(T_STRING) || c.is(T_OBJECT); }));
  if (painting()) draw_text_value(v, at);
}

void Walker::draw_text_value(const Cell& value, CellPoint at) {
  TextStyle style;
  style.paint_flags = ctx_.flags | kPaintEscapes;
  style.para_flags = kParaWrap;
  // The text colour comes from the font when it set one, else from the pen when it is on, else the
  // default.
  style.foreground = ctx_.font_colour ? ctx_.text_colour : ctx_.pen_on ? ctx_.pen_colour : kColourDefault;
  // Far-off text is held where the layout's sums cannot overflow: it is
  // outside the clip either way.
  constexpr i64 kFar = i64(1) << 30;
  const i32 x = i32(std::clamp<i64>(ctx_.x + at.x, -kFar, kFar));
  const i32 y = i32(std::clamp<i64>(ctx_.y + at.y, -kFar, kFar));
  TextSource source;
  Rooted text = value;
  if (value.is(T_OBJECT)) {
    // A rich-text face: the styled cells of its widget, else its plain text.
    Widget* w = g_face_widget ? g_face_widget(&value) : nullptr;
    if (w && !w->styled_text.empty()) {
      source.styled = w->styled_text.data();
      source.length = u32(w->styled_text.size());
      draw_text(*ctx_.screen, source, x, y, ctx_.clip, style);
      return;
    }
    const Cell name = word::load("text");
    text = *object::select_word(&text, &name);
    if (!text.is(T_STRING)) return;
  }
  const mem::Series* s = mem::series_of(text.series_node());
  const i32 index = text.series_index();
  // An index at or past the tail draws nothing. Otherwise length counts units from the index, and
  // the byte offset is the index shifted by the unit size.
  if (index < 0 || u32(index) >= s->length()) return;
  source.unit_size = u8(s->unit());
  source.units = s->head_ptr() + (std::size_t(index) << s->unit_shift());
  source.length = s->length() - u32(index);
  draw_text(*ctx_.screen, source, x, y, ctx_.clip, style);
}

void Walker::matrix() {
  pen_selector();
  Cell b;
  need_block(&b);
  const mem::Series* s = mem::series_of(b.series_node());
  const i32 from = b.series_index() < 0 ? 0 : b.series_index();
  int numbers = 0;
  bool others = false;
  for (u32 i = u32(from); i < s->length(); i++) {
    const Cell& c = s->cells()[i];
    if (c.is(T_INTEGER) || c.is(T_FLOAT)) {
      numbers++;
    } else {
      others = true;
    }
  }
  // The block must hold exactly six integers or floats and no other value: five numbers fail, and
  // so do six numbers with a word among them.
  if (numbers != 6 || others) {
    at_--;  // the block is the offending value
    fail();
  }
}

void Walker::command(Keyword k) {
  switch (k) {
    case kPen:
    case kFillPen:
      pen(k == kPen);
      break;
    case kBox: {
      const CellPoint a = need_point(), b = need_point();
      double radius;
      number(&radius);
      if (painting()) draw_box(canvas(), brush(), a, b);
      break;
    }
    case kLineWidth:
      need_number();
      break;
    case kLineJoin:
    case kLineCap:
    case kAntiAlias:
      need(plain_word());
      break;
    case kLinePattern: {
      int values = 0;
      for (;;) {
        double d;
        u32 c;
        if (!number(&d) && !colour(&c) && !keyword(kOff)) break;
        values++;
      }
      need(values > 0);
      break;
    }
    case kTriangle: {
      const CellPoint v[3] = {need_point(), need_point(), need_point()};
      if (painting()) draw_triangle(canvas(), brush(), v);
      break;
    }
    case kPolygon:
      need(points() >= 3);
      break;
    case kCircle: {
      const CellPoint centre = need_point();
      // A second number replaces the first as the radius. The horizontal semi-axis is twice the
      // vertical, e.g. radius 3 gives 6 by 3; a radius that truncates to 0 or less paints nothing.
      double r = need_number();
      double second;
      if (number(&second)) r = second;
      const i64 radius = whole(r);
      if (painting() && radius > 0) draw_ellipse(canvas(), brush(), centre, 2 * radius, radius);
      break;
    }
    case kEllipse: {
      const CellPoint at = need_point(), size = need_point();
      if (painting() && size.x >= 1 && size.y >= 1) {
        // The semi-axes are half the size plus 0.5, truncated, and the centre is the position plus
        // them: size 10x4 at 0x0 gives semi-axes 5 and 2 around 5x2.
        const i64 a = whole((double(size.x) + 0.5) / 2.0), b = whole((double(size.y) + 0.5) / 2.0);
        draw_ellipse(canvas(), brush(), CellPoint{at.x + a, at.y + b}, a, b);
      }
      break;
    }
    case kFont:
      font();
      break;
    case kText:
      text();
      break;
    case kArc:
      need_point();
      need_point();
      need_number();
      need_number();
      keyword(kClosed);
      break;
    case kCurve: {
      need(points() >= 3);
      // Three or four points: a fifth is not the next command's.
      if (at_ - command_at_ > 5) {
        // The command word and four points span five cells, so a fifth point makes the distance 6.
        // at_ is set on that point so that it is the value reported.
        at_ = command_at_ + 5;
        fail();
      }
      break;
    }
    case kSpline:
      need(points() >= 2);
      keyword(kClosed);
      break;
    case kImage:
      image();
      break;
    case kShadow:
      shadow();
      break;
    case kClip:
      clip();
      break;
    case kShape: {
      Cell b;
      need_block(&b);
      shape(b);
      break;
    }
    case kRotate: {
      pen_selector();
      need_number();
      CellPoint p;
      point(&p);
      optional_block();
      break;
    }
    case kScale: {
      pen_selector();
      need_number(true);
      need_number(true);
      CellPoint p;
      point(&p);
      optional_block();
      break;
    }
    case kTranslate:
      pen_selector();
      need_point();
      optional_block();
      break;
    case kSkew: {
      pen_selector();
      need_number();
      double d;
      number(&d);
      CellPoint p;
      point(&p);
      optional_block();
      break;
    }
    case kTransform: {
      pen_selector();
      CellPoint p;
      point(&p);
      need_number();
      need_number(true);
      need_number(true);
      need_point();
      optional_block();
      break;
    }
    case kPush: {
      Cell b;
      need_block(&b);
      nested(b);
      break;
    }
    case kMatrix:
      matrix();
      break;
    case kResetMatrix:
    case kInvertMatrix:
      pen_selector();
      break;
    case kLine: {
      CellPoint first;
      const i32 from = at_;
      // All points are counted before anything paints, so a line with fewer than two points fails
      // without drawing.
      const int n = points(&first);
      need(n >= 2);
      if (!painting()) break;
      // The points again, each segment from the one before.
      const i32 end = at_;
      // The second walk reads the same points again, drawing each segment in the pen colour from
      // the point before it.
      at_ = from;
      CellPoint previous = need_point();
      while (at_ < end) {
        const CellPoint next = need_point();
        draw_line(canvas(), ctx_.pen_colour, previous, next);
        previous = next;
      }
      break;
    }
    default:
      fail();
  }
}

void Walker::shape_command(Keyword k) {
  switch (k) {
    case kMove:
      need_point();
      break;
    case kLine:
      need(points() >= 1);
      break;
    case kHline:
    case kVline:
      need_number();
      break;
    case kArc:
      need_point();
      need_number();
      need_number();
      need_number();
      // A second sweep or large is taken only after a first.
      if (keyword_in({kSweep, kLarge}) >= 0) keyword_in({kSweep, kLarge});
      break;
    case kCurve:
      need(points() >= 3);
      break;
    case kCurv:
    case kQcurve:
      need(points() >= 2);
      break;
    case kQcurv:
      need(points() >= 1);
      break;
    case kClose:
      break;
    default:
      fail();
  }
}

void enter(DrawContext& ctx, const Cell& block, bool shapes) {
  // stack::overflow is called when the machine stack runs low, before the nesting goes any deeper.
  if (stack::machine_stack_low()) stack::overflow();
  Rooted held = block;
  intern_keywords();
  // A block that cycles::find reports, such as one still being walked further up and marked by the
  // guard below, fails with no position; draw_error reports that as the infinite-draw error.
  if (cycles::find(held.series_node())) draw_error(&held, nullptr);
  cycles::Guard guard(held.series_node());
  Walker walker(ctx, &held);
  walker.run(shapes);
}

Cell g_view_word, g_silent_word;

}  // namespace

void set_face_widget_finder(FaceWidgetFn fn) { g_face_widget = fn; }

// Any missing object along system/view gives false, so errors are raised.
bool draw_silent() {
  const Cell system = sys::object();
  if (!system.is(T_OBJECT)) return false;
  // The words are loaded on the first call and kept.
  if (!g_view_word.is(T_WORD)) {
    g_view_word = word::load("view");
    g_silent_word = word::load("silent?");
  }
  const Cell view = *object::select_word(&system, &g_view_word);
  if (!view.is(T_OBJECT)) return false;
  const Cell* silent = object::select_word(&view, &g_silent_word);
  return silent->is(T_LOGIC) && silent->logic_value();
}

void draw_error(const Cell* block, const Cell* position) {
  const Err e = position ? Err::ScriptDrawInvalid : Err::ScriptDrawInfinite;
  Rooted arg = position ? *position : *block;
  // When not silent, the language's error is raised here; when silent, the error is built and
  // thrown as a DrawStop for run_draw to catch.
  if (!draw_silent()) raise_error(e, &arg);
  Rooted error;
  const Cell* args[3] = {&arg, nullptr, nullptr};
  error::make_error(e, args, &error);
  // Nothing allocates while the stop unwinds to its catch.
  throw DrawStop{error};
}

void report_draw_stop(const DrawStop& stop) {
  Rooted error = stop.error;
  error::print_error(&error);
}

void draw_block(DrawContext& ctx, const Cell* block) { enter(ctx, *block, false); }

bool run_draw(DrawContext& ctx, const Cell* commands, bool catch_stop) {
  // A value that is not a block is nothing to draw and counts as success.
  if (!commands->is(T_BLOCK)) return true;
  Rooted block = *commands;
  // Every run starts with the pen on in the default colour, no fill and no font colour, whatever
  // the context held before.
  ctx.pen_on = true;
  ctx.pen_colour = kColourDefault;
  ctx.fill_on = false;
  ctx.text_colour = kColourDefault;
  ctx.font_colour = false;
  try {
    draw_block(ctx, &block);
  } catch (const DrawStop& stop) {
    // Without catch_stop the stop goes on to the caller; with it, the error is printed and false
    // is returned.
    if (!catch_stop) throw;
    report_draw_stop(stop);
    return false;
  }
  return true;
}

}  // namespace zot::view
