// Fuzzing the terminal input decoder: arbitrary bytes arrive in reads whose
// lengths the first byte picks; a cursor report is taken out of some before
// the pass decodes what it can. Nothing may read out of bounds, and the
// bytes held back never outgrow one unfinished sequence plus the last read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "view/input_decoder.h"

namespace {

void take(void* context, const zot::view::DecodedInput& in) {
  auto* count = static_cast<std::size_t*>(context);
  ++*count;
  if (in.kind == zot::view::DecodedInput::kKey && in.code == 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::size_t step = data[0] % 16 + 1;
  zot::view::InputDecoder decoder;
  std::size_t count = 0;
  for (std::size_t at = 1; at < size; at += step) {
    std::size_t n = size - at < step ? size - at : step;
    decoder.append(data + at, n);
    if (data[0] & 0x80) decoder.take_cursor_report();
    decoder.decode(take, &count);
    if (decoder.pending() > zot::view::InputDecoder::kMaxPending + step) abort();
    if (!decoder.incomplete() && decoder.pending() != 0) abort();
  }
  decoder.decode(take, &count);
  return 0;
}
