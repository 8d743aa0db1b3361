// Terminal input bytes to keys, pointer reports and cursor-position answers:
// UTF-8 text, control keys, ESC, control sequences (up to four parameters),
// SS3 keys, SGR mouse reports; device-control and operating-system strings
// are skipped. A sequence cut off by the end of a read waits for the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/base.h"
#include "view/input_codes.h"

namespace zot::view {

struct DecodedInput {
  enum Kind : u8 { kKey, kPointer, kCursorReport };
  Kind kind;
  // kKey: the code point or special-key code; kCursorReport: unused.
  i32 code;
  // kPointer: the event type (down ... alt-up, wheel, over).
  i32 type;
  // kKey: kFlagSpecial and kFlagShift; kPointer: modifier keys and kFlagDown.
  u32 flags;
  // kPointer: the cell, its column from 0 and its row from the backend's
  // area's first row; kCursorReport: the reported column and row from 0.
  float x, y;
  float delta;  // kPointer wheel: +1 or -1
};

class InputDecoder {
 public:
  using Handler = void (*)(void* context, const DecodedInput& input);

  // Bytes to decode, after those already held.
  void append(const u8* bytes, std::size_t n);
  // Room for n more bytes at the end; commit tells how many were written.
  u8* reserve(std::size_t n);
  void commit(std::size_t n);

  // Decodes every complete item held and gives each to the handler. The
  // handler may run anything, clearing or decoding this same buffer too: a
  // run whose buffer was taken over by another stops there.
  void decode(Handler handler, void* context);

  // Drops every byte held (typed-ahead input), and any run in progress.
  void clear();

  // Takes the first cursor position report out of the bytes not decoded
  // yet (the others stay, in their order), setting the origin from it.
  // False when none is held whole.
  bool take_cursor_report();

  std::size_t pending() const { return bytes_.size(); }
  bool incomplete() const { return incomplete_; }

  // Row and column where the backend's area begins, from the last cursor
  // position report (0-based). Pointer rows count from the origin row.
  i32 origin_row = 0;
  i32 origin_column = 0;

  // The held bytes of one unfinished sequence are dropped beyond this.
  static constexpr std::size_t kMaxPending = 4096;

 private:
  // Length of the item at `at` (0 when unfinished), its input into `out`
  // when it gives one.
  std::size_t escape(std::size_t at, DecodedInput* out, bool* gives);
  std::size_t control_sequence(std::size_t at, DecodedInput* out, bool* gives);
  void mouse_report(const i32* p, bool release, DecodedInput* out, bool* gives);
  void finish_run(std::size_t unfinished_at);

  std::vector<u8> bytes_;
  std::size_t reserved_at_ = 0;
  std::size_t position_ = 0;  // next byte to decode
  u32 generation_ = 0;        // changes whenever the held bytes move
  bool released_ = true;      // the last button report was a release
  bool incomplete_ = false;
  // Where an Esc key ended that came before another ESC: an ESC there that
  // starts no sequence is the Esc key too (Esc Esc y is three keys).
  std::size_t esc_run_end_ = SIZE_MAX;
};

}  // namespace zot::view
