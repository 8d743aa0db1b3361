// A face's image as character cells: each cell shows two pixels of the
// image scaled to the widget's width and twice its height, the upper one as
// the cell's background and the lower one as the foreground of a lower half
// block (an upper half block when only the upper one shows).
#include "datatypes/image.h"
#include "view/colours.h"
#include "view/gui_views.h"

namespace zot::view {

namespace {

i32 g_depth = 4;

constexpr u32 kLowerHalfBlock = 0x2584;
constexpr u32 kUpperHalfBlock = 0x2580;

u32 pixel_colour(u32 pixel) {
  if (g_depth == 4) return (pixel & 0xFFFFFF) | 0x4000000;
  // B, G, R in memory order: R goes to the low byte as a tuple's colour has it.
  u32 rgb = (pixel >> 16 & 0xFF) | (pixel & 0xFF00) | (pixel & 0xFF) << 16;
  return rgb_to_palette(rgb);
}

}  // namespace

i32 colour_depth() { return g_depth; }
void set_colour_depth(i32 depth) { g_depth = depth == 2 ? 2 : 4; }

void image_to_cells(Widget* w, const Cell* image) {
  i32 width, height;
  widget_size(w, &width, &height);
  w->image_cells.clear();
  w->image_width = 0;
  if (!image->is(T_IMAGE) || width <= 0 || height <= 0) return;
  const u32 iw = image::width_of(image), ih = image::height_of(image);
  const mem::Series* s = mem::series_of(image->series_node());
  if (iw == 0 || ih == 0 || s->length() < u64(iw) * ih) return;
  // A face of the whole terminal is the most there is to show.
  if (i64(width) * height > kMostCells) return;
  const u32* pixels = reinterpret_cast<const u32*>(s->head_ptr());
  const u64 rows = u64(height) * 2;
  w->image_cells.resize(std::size_t(width) * std::size_t(height));
  w->image_width = width;
  for (i32 y = 0; y < height; y++) {
    const u32* upper_row = pixels + std::size_t(u64(2 * y) * ih / rows) * iw;
    const u32* lower_row = pixels + std::size_t(u64(2 * y + 1) * ih / rows) * iw;
    for (i32 x = 0; x < width; x++) {
      const std::size_t column = std::size_t(u64(x) * iw / u64(width));
      const u32 upper = upper_row[column], lower = lower_row[column];
      ScreenCell& c = w->image_cells[std::size_t(y) * std::size_t(width) + std::size_t(x)];
      // The top byte is the opacity: a pixel is painted unless it is 0. A
      // transparent half shows the terminal's own background.
      const bool upper_shows = (upper >> 24) != 0, lower_shows = (lower >> 24) != 0;
      if (upper_shows && lower_shows) {
        c = ScreenCell{kLowerHalfBlock, pixel_colour(upper), pixel_colour(lower), 0};
      } else if (lower_shows) {
        c = ScreenCell{kLowerHalfBlock, kColourDefault, pixel_colour(lower), 0};
      } else if (upper_shows) {
        c = ScreenCell{kUpperHalfBlock, kColourDefault, pixel_colour(upper), 0};
      } else {
        c = ScreenCell{' ', 0, 0, 0};
      }
    }
  }
}

}  // namespace zot::view
