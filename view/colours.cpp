/*
 * Maps tuple! colours onto the 256-colour palette. For a colour's red, green and blue,
 * rgb_to_palette picks the nearer of a colour-cube entry and a grey-ramp entry, measured by
 * squared distance to palette_rgb's value for each. colour_of applies that to a face's colour
 * value.
 */
#include "view/colours.h"

#include "datatypes/tuple.h"
#include "view/screen_buffer.h"

namespace zot::view {

namespace {

constexpr u8 kBasic[16][3] = {
    {0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},   {0, 0, 128},   {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};
constexpr u32 kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

// Maps a channel to a cube step from 0 to 5: 30 gives 0, 100 gives 1, and 200 gives (200-35)/40 =
// 4.
u32 cube_level(u32 v) { return v < 48 ? 0 : v > 114 ? (v - 35) / 40 : 1; }

u32 distance(u32 rgb, u32 r, u32 g, u32 b) {
  i32 dr = i32(rgb >> 16) - i32(r), dg = i32((rgb >> 8) & 0xFF) - i32(g), db = i32(rgb & 0xFF) - i32(b);
  return u32(dr * dr + dg * dg + db * db);
}

}  // namespace

u32 tuple_to_rgb(const Cell* tuple) {
  u32 bytes = tuple->w1;
  return tuple::count_of(tuple) == 3 ? bytes & 0xFFFFFF : bytes;
}

u32 palette_rgb(u32 index) {
  index &= 0xFF;
  if (index < 16) return u32(kBasic[index][0]) << 16 | u32(kBasic[index][1]) << 8 | kBasic[index][2];
  if (index >= 232) {
    u32 v = 8 + 10 * (index - 232);
    return v << 16 | v << 8 | v;
  }
  u32 i = index - 16;
  return kCubeLevels[i / 36] << 16 | kCubeLevels[(i / 6) % 6] << 8 | kCubeLevels[i % 6];
}

u32 rgb_to_palette(u32 colour) {
  if ((colour >> 24) == 0xFF) return kColourDefault;
  u32 r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  u32 cube = 16 + 36 * cube_level(r) + 6 * cube_level(g) + cube_level(b);
  u32 average = (r + g + b) / 3;
  // Picks the grey-ramp entry for the average, e.g. 128 gives 232 + 125/10 = 244; averages below 3
  // give 232 and those from 239 give 255. A tie in distance goes to the grey.
  u32 grey = 232 + (average < 239 ? (average < 3 ? 0 : (average - 3) / 10) : 23);
  u32 nearest = distance(palette_rgb(grey), r, g, b) <= distance(palette_rgb(cube), r, g, b) ? grey : cube;
  return colour_256(nearest);
}

u32 colour_of(const Cell* value) {
  return value && value->is(T_TUPLE) ? rgb_to_palette(tuple_to_rgb(value)) : kColourDefault;
}

}  // namespace zot::view
