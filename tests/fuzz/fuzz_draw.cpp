// Fuzzing the Draw dialect: arbitrary bytes are scanned as source text and
// the block run as Draw commands, once painting a face cut by its clip into
// a screen and once only checked. Bad input must end in the dialect's error
// or the language's, never in a crash or a hang; no cell outside the face's
// clip may change.
#include <cstddef>
#include <cstdint>

#include "interpreter/lexer.h"
#include "runtime/rooted.h"
#include "tests/fuzz/fuzz_support.h"
#include "view/draw.h"

namespace {

using zot::i32;
using zot::view::DrawContext;
using zot::view::Rect;
using zot::view::ScreenBuffer;

constexpr i32 kWidth = 40, kHeight = 12;
constexpr Rect kClip{3, 2, 30, 10};

fuzz::Bottom start() {
  fuzz::Bottom b = fuzz::set_up();
  zot::lexer::install_loaders();
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::Bottom bottom = start();
  if (size > 4096) return 0;
  static ScreenBuffer screen;
  screen.resize(kWidth, kHeight);
  screen.clear();
  fuzz::attempt(bottom, [&] {
    zot::Rooted block;
    zot::lexer::scan(&block, data, zot::u32(size), zot::lexer::Options{});
    for (bool paint : {true, false}) {
      DrawContext ctx;
      ctx.screen = paint ? &screen : nullptr;
      ctx.x = kClip.left;
      ctx.y = kClip.top;
      ctx.clip = kClip;
      fuzz::attempt(bottom, [&] { zot::view::run_draw(ctx, &block, true); });
    }
  });
  for (i32 r = 0; r < kHeight; r++)
    for (i32 c = 0; c < kWidth; c++) {
      const bool inside = c >= kClip.left && c < kClip.right && r >= kClip.top && r < kClip.bottom;
      if (!inside && screen.at(c, r).code_point != 0) __builtin_trap();
    }
  return 0;
}
