// GIF through giflib: the first frame, drawn on the logical screen (clear
// where it does not cover), with the transparency of its graphic control
// block. Encoding writes one GIF89a frame with a chosen palette. The library
// is opened on first use.
#include <gif_lib.h>

#include "platform/image_codecs.h"
#include "platform/image_palette.h"
#include "platform/shared_library.h"

namespace zot::platform::image {

namespace {

// Pointers to the giflib functions used for decoding and encoding. found is true only when every
// one of them was resolved.
struct Gif {
  decltype(&::DGifOpen) DGifOpen;
  decltype(&::DGifCloseFile) DGifCloseFile;
  decltype(&::DGifGetLine) DGifGetLine;
  decltype(&::DGifGetRecordType) DGifGetRecordType;
  decltype(&::DGifGetExtension) DGifGetExtension;
  decltype(&::DGifExtensionToGCB) DGifExtensionToGCB;
  decltype(&::DGifGetExtensionNext) DGifGetExtensionNext;
  decltype(&::DGifGetImageDesc) DGifGetImageDesc;
  decltype(&::GifMakeMapObject) GifMakeMapObject;
  decltype(&::GifFreeMapObject) GifFreeMapObject;
  decltype(&::EGifOpen) EGifOpen;
  decltype(&::EGifSetGifVersion) EGifSetGifVersion;
  decltype(&::EGifPutScreenDesc) EGifPutScreenDesc;
  decltype(&::EGifGCBToExtension) EGifGCBToExtension;
  decltype(&::EGifPutExtension) EGifPutExtension;
  decltype(&::EGifPutImageDesc) EGifPutImageDesc;
  decltype(&::EGifPutLine) EGifPutLine;
  decltype(&::EGifCloseFile) EGifCloseFile;
  bool found;
};

// Resolved once, on the first call, and shared by all callers. The library object is static, so
// the pointers stay valid.
const Gif& giflib() {
  static const Gif api = [] {
    static SharedLibrary lib(ZOT_SONAME_GIF);
    Gif g{};
    g.found = ZOT_FIND_FUNCTION(lib, g, DGifOpen) &&
              ZOT_FIND_FUNCTION(lib, g, DGifCloseFile) &&
              ZOT_FIND_FUNCTION(lib, g, DGifGetLine) &&
              ZOT_FIND_FUNCTION(lib, g, DGifGetRecordType) &&
              ZOT_FIND_FUNCTION(lib, g, DGifGetExtension) &&
              ZOT_FIND_FUNCTION(lib, g, DGifExtensionToGCB) &&
              ZOT_FIND_FUNCTION(lib, g, DGifGetExtensionNext) &&
              ZOT_FIND_FUNCTION(lib, g, DGifGetImageDesc) &&
              ZOT_FIND_FUNCTION(lib, g, GifMakeMapObject) &&
              ZOT_FIND_FUNCTION(lib, g, GifFreeMapObject) &&
              ZOT_FIND_FUNCTION(lib, g, EGifOpen) &&
              ZOT_FIND_FUNCTION(lib, g, EGifSetGifVersion) &&
              ZOT_FIND_FUNCTION(lib, g, EGifPutScreenDesc) &&
              ZOT_FIND_FUNCTION(lib, g, EGifGCBToExtension) &&
              ZOT_FIND_FUNCTION(lib, g, EGifPutExtension) &&
              ZOT_FIND_FUNCTION(lib, g, EGifPutImageDesc) &&
              ZOT_FIND_FUNCTION(lib, g, EGifPutLine) &&
              ZOT_FIND_FUNCTION(lib, g, EGifCloseFile);
    return g;
  }();
  return api;
}

// In-memory input for giflib's read callback: pos moves forward through data from 0 to size.
struct Source {
  const u8* data;
  std::size_t size;
  std::size_t pos;
};

int read_source(GifFileType* gif, GifByteType* buf, int want) {
  auto* s = static_cast<Source*>(gif->UserData);
  std::size_t n = want < 0 ? 0 : std::size_t(want);
  // Clamped to the bytes left. With size 10, pos 8 and want 5, 2 bytes are copied and pos becomes
  // 10. Past the end 0 is returned, and a negative want reads nothing.
  if (n > s->size - s->pos) n = s->size - s->pos;
  std::memcpy(buf, s->data + s->pos, n);
  s->pos += n;
  return int(n);
}

// Appends each chunk giflib writes to the caller's vector and reports all of it written.
int write_sink(GifFileType* gif, const GifByteType* buf, int n) {
  auto* out = static_cast<std::vector<u8>*>(gif->UserData);
  if (n > 0) out->insert(out->end(), buf, buf + n);
  return n;
}

// Closes the decoder on every return from decode_gif.
struct Decoder {
  GifFileType* gif;
  ~Decoder() {
    int err = 0;
    if (gif) giflib().DGifCloseFile(gif, &err);
  }
};

// Reads the first frame's rows into its own index buffer (interlaced rows in
// their four passes).
bool read_gif_rows(GifFileType* gif, std::vector<u8>* rows) {
  const GifImageDesc& d = gif->Image;
  const std::size_t w = std::size_t(d.Width), h = std::size_t(d.Height);
  // w*h one-byte palette indexes, with row y starting at y*w.
  rows->assign(w * h, 0);
  if (!d.Interlace) {
    for (std::size_t y = 0; y < h; y++)
      if (giflib().DGifGetLine(gif, rows->data() + y * w, int(w)) == GIF_ERROR) return false;
    return true;
  }
  // The four GIF interlace passes: rows 0,8,16…, then 4,12…, then 2,6,10…, then the odd rows. For
  // a height of 5 the rows come in the order 0, 4, 2, 1, 3.
  static const std::size_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; pass++)
    for (std::size_t y = kStart[pass]; y < h; y += kStep[pass])
      if (giflib().DGifGetLine(gif, rows->data() + y * w, int(w)) == GIF_ERROR) return false;
  return true;
}

}  // namespace

// Gives the name whether the library failed to open or lacked a function, since found covers both.
const char* missing_gif_library() { return giflib().found ? nullptr : ZOT_SONAME_GIF; }

// Walks the records until the first image. Extensions before it are read through, and only a
// graphic control block's transparent index is kept, the last one winning. Reaching the end with
// no image fails.
bool decode_gif(const u8* data, std::size_t size, Pixels* out) {
  if (!giflib().found) return false;
  Source src{data, size, 0};
  int err = 0;
  Decoder dec{giflib().DGifOpen(&src, read_source, &err)};
  GifFileType* gif = dec.gif;
  if (!gif) return false;
  // Stays at this value when no control block comes, and no palette index matches it, so every
  // pixel is opaque.
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type;
    if (giflib().DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
    if (type == TERMINATE_RECORD_TYPE) return false;  // no frame
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (giflib().DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return false;
      // ext[0] is the block's length and its data follows, the layout DGifExtensionToGCB takes.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext) {
        GraphicsControlBlock gcb;
        if (giflib().DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      // The remaining sub-blocks must be consumed before the next record can be read; ext turns
      // null after the last.
      while (ext)
        if (giflib().DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return false;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (giflib().DGifGetImageDesc(gif) == GIF_ERROR) return false;
    const GifImageDesc d = gif->Image;
    // Negative offsets, and sizes that size_allowed rejects, fail before any buffer is sized.
    if (d.Left < 0 || d.Top < 0 || !size_allowed(u64(d.Width), u64(d.Height))) return false;
    // A frame's own colour map wins over the global one. With neither, there is nothing to look
    // colours up in.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || !map->Colors || map->ColorCount < 1) return false;
    u64 sw = u64(gif->SWidth), sh = u64(gif->SHeight);
    // A zero screen size is replaced by the frame's extent: a 10x20 frame at left 3, top 4 gives a
    // 13x24 canvas.
    if (sw == 0 || sh == 0) {
      sw = u64(d.Left) + u64(d.Width);
      sh = u64(d.Top) + u64(d.Height);
    }
    if (!size_allowed(sw, sh)) return false;
    std::vector<u8> rows;
    if (!read_gif_rows(gif, &rows)) return false;
    out->width = u32(sw);
    out->height = u32(sh);
    // Zero-filled, so pixels the frame does not cover stay black and fully clear.
    out->bgra.assign(std::size_t(sw * sh * 4), 0);
    // Both loops stop at the canvas edge, which clips a frame that reaches past the logical
    // screen.
    for (u64 y = 0; y < u64(d.Height) && u64(d.Top) + y < sh; y++) {
      for (u64 x = 0; x < u64(d.Width) && u64(d.Left) + x < sw; x++) {
        const int idx = rows[std::size_t(y * u64(d.Width) + x)];
        u8* p = out->bgra.data() + std::size_t(((u64(d.Top) + y) * sw + u64(d.Left) + x) * 4);
        // An index past the map leaves the colour at zero, while alpha below is still set.
        if (idx < map->ColorCount) {
          const GifColorType& c = map->Colors[idx];
          p[0] = c.Blue;
          p[1] = c.Green;
          p[2] = c.Red;
        }
        // A transparent pixel keeps its palette colour, fully clear.
        p[3] = idx == transparent ? 0 : 255;
      }
    }
    return true;
  }
}

// Quantises the pixels with to_indexed, then writes a screen with that palette as the global map,
// a control block naming the transparent index when there is one, and one full-size image row by
// row.
bool encode_gif(u32 width, u32 height, const u8* bgra, std::vector<u8>* out) {
  if (!giflib().found) return false;
  Indexed ix = to_indexed(width, height, bgra);
  // The map gets a power-of-two count of entries, at least 2. A palette of 5 gives 8, and the
  // extra entries are black.
  int entries = 2;
  while (entries < int(ix.palette.size())) entries *= 2;
  std::vector<GifColorType> colours(std::size_t(entries), GifColorType{0, 0, 0});
  for (std::size_t i = 0; i < ix.palette.size(); i++)
    colours[i] = GifColorType{u8(ix.palette[i] >> 16), u8(ix.palette[i] >> 8), u8(ix.palette[i])};
  ColorMapObject* map = giflib().GifMakeMapObject(entries, colours.data());
  if (!map) return false;
  int err = 0;
  GifFileType* gif = giflib().EGifOpen(out, write_sink, &err);
  if (!gif) {
    giflib().GifFreeMapObject(map);
    return false;
  }
  // Writes a GIF89a header, the version that has the graphic control extension.
  giflib().EGifSetGifVersion(gif, true);
  // 8 is the colour resolution and 0 the background index.
  bool ok = giflib().EGifPutScreenDesc(gif, int(width), int(height), 8, 0, map) == GIF_OK;
  if (ok && ix.transparent >= 0) {
    // Disposal unspecified, no user input, a delay of 0, and the transparent index.
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, ix.transparent};
    GifByteType ext[4];
    std::size_t n = giflib().EGifGCBToExtension(&gcb, ext);
    ok = giflib().EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext) == GIF_OK;
  }
  // One frame at 0,0 covering the whole screen, not interlaced, with no local map, so the global
  // map applies.
  ok = ok && giflib().EGifPutImageDesc(gif, 0, 0, int(width), int(height), false, nullptr) == GIF_OK;
  // Stops at the first failed row. ok then stays false, but the file is still closed below.
  for (u32 y = 0; ok && y < height; y++)
    ok = giflib().EGifPutLine(gif, ix.indexes.data() + std::size_t(y) * width, int(width)) == GIF_OK;
  // Closing writes the trailer and frees the file and (as part of it) the
  // screen's copy of the map.
  if (giflib().EGifCloseFile(gif, &err) == GIF_ERROR) ok = false;
  // The map made above is freed on every path that reaches here, after the close.
  giflib().GifFreeMapObject(map);
  return ok;
}

}  // namespace zot::platform::image
