// Bitmaps in memory: making, clipping, copying, scaling and raw import, the
// format signatures, and dispatch to the codec of each format.
#include "platform/bitmap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/bitmap_codecs.h"

namespace xeb::platform::bitmap {

// Upper bound on width × height that sides_ok accepts; each side is at most 65535, so the int64
// product there cannot overflow.
int64_t pixel_limit = int64_t{1} << 30;
// Pixels of all live bitmaps together: as much as the managed region holds.
// Past it a program asks for more than a 32-bit process ever could have,
// and the system would sooner end the process than refuse the pages once
// they are written.
int64_t live_limit = int64_t{4} << 30;

namespace {
// Bytes (4 per pixel) of the bitmaps not yet released; make adds and release subtracts the same
// width × height × 4.
int64_t live = 0;
// Bytes made since reset_made_bytes, only ever added to by make; unlike live, release leaves it
// alone.
int64_t made = 0;
// Head of the doubly linked list of live bitmaps: make pushes at the front, release unlinks in
// constant time.
Bitmap* first = nullptr;  // the live bitmaps, reachable for leak checkers to the end
// Set by every decode_as and by encode whenever the bitmap has pixels; decode and decode_file
// clear it first, so an unknown signature or an unreadable file leaves it null.
const char* missing = nullptr;  // see missing_library

// The library the format's codec loads when it cannot be loaded; null for
// one that loads and for our own.
const char* unloadable(Format f) {
  // bmp needs no external library, so it never reports one missing.
  switch (f) {
    case Format::bmp: return nullptr;
    case Format::png: return png_loaded() ? nullptr : PNG_LIBRARY;
    case Format::gif: return gif_loaded() ? nullptr : GIF_LIBRARY;
    case Format::jpeg: return jpeg_loaded() ? nullptr : JPEG_LIBRARY;
    case Format::tiff: return tiff_loaded() ? nullptr : TIFF_LIBRARY;
  }
  // Reached only for a Format value outside the five enumerators.
  return nullptr;
}
}  // namespace

const char* missing_library() { return missing; }

int64_t live_bytes() { return live; }
int64_t made_bytes() { return made; }
void reset_made_bytes() { made = 0; }

bool sides_ok(int64_t width, int64_t height) {
  return width >= 0 && height >= 0 && width <= MAX_SIDE && height <= MAX_SIDE && width * height <= pixel_limit;
}

Bitmap* make(int32_t width, int32_t height) {
  // The budget check runs before any allocation: with live at 4 GiB − 100 bytes, a 5×5 request
  // (100 bytes) still fits, a 6×5 one does not.
  if (width < 0 || height < 0 || width > MAX_SIDE || height > MAX_SIDE) return nullptr;
  if (int64_t{width} * height * 4 > live_limit - live) return nullptr;
  auto* b = static_cast<Bitmap*>(std::malloc(sizeof(Bitmap)));
  if (!b) return nullptr;
  size_t n = size_t(width) * size_t(height);
  b->width = width;
  b->height = height;
  b->pixels = nullptr;
  // With a zero side, pixels stays null and the bitmap counts 0 bytes, yet it is still listed.
  if (n) {
    b->pixels = static_cast<uint32_t*>(std::calloc(n, 4));
    if (!b->pixels) {
      std::free(b);
      return nullptr;
    }
  }
  live += int64_t(n) * 4;
  made += int64_t(n) * 4;
  b->prev = nullptr;
  b->next = first;
  if (first) first->prev = b;
  first = b;
  return b;
}

void release(Bitmap* b) {
  if (!b) return;
  live -= int64_t(b->width) * b->height * 4;
  if (b->prev) b->prev->next = b->next;
  else first = b->next;
  if (b->next) b->next->prev = b->prev;
  std::free(b->pixels);
  std::free(b);
}

Bitmap* clip(const Bitmap& b, int32_t x, int32_t y, int32_t width, int32_t height) {
  // Each corner is clamped into the bitmap: on a 10×8 bitmap, x = −3 with width 5 gives x0 = 0 and
  // x1 = clamp(2, 0, 10) = 2, a 2-pixel-wide result; a negative width or height gives an empty
  // one.
  int64_t x0 = std::clamp<int64_t>(x, 0, b.width), y0 = std::clamp<int64_t>(y, 0, b.height);
  int64_t x1 = std::clamp<int64_t>(int64_t{x} + std::max(width, 0), x0, b.width);
  int64_t y1 = std::clamp<int64_t>(int64_t{y} + std::max(height, 0), y0, b.height);
  Bitmap* r = make(static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0));
  // An empty clip returns a pixel-less bitmap without copying.
  if (!r || !r->pixels) return r;
  for (int64_t row = y0; row < y1; row++)
    std::memcpy(r->pixels + (row - y0) * r->width, b.pixels + row * b.width + x0, size_t(r->width) * 4);
  return r;
}

// True for a bitmap with no pixels, since the loop never runs; otherwise every alpha byte must be
// 255.
bool opaque(const Bitmap& b) {
  size_t n = size_t(b.width) * size_t(b.height);
  for (size_t i = 0; i < n; i++)
    if ((b.pixels[i] >> 24) != 255) return false;
  return true;
}

std::optional<Format> sniff(std::span<const uint8_t> s) {
  auto starts = [&](std::initializer_list<uint8_t> sig) {
    // A span shorter than the signature never matches; the checks run in order and the first match
    // wins.
    return s.size() >= sig.size() && std::equal(sig.begin(), sig.end(), s.begin());
  };
  if (starts({0x89, 0x50, 0x4E, 0x47})) return Format::png;
  if (starts({0xFF, 0xD8, 0xFF})) return Format::jpeg;
  if (starts({0x42, 0x4D})) return Format::bmp;
  if (starts({0x47, 0x49, 0x46, 0x38, 0x37, 0x61}) || starts({0x47, 0x49, 0x46, 0x38, 0x39, 0x61})) return Format::gif;
  if (starts({0x49, 0x49, 0x2A, 0x00}) || starts({0x4D, 0x4D, 0x00, 0x2A})) return Format::tiff;
  return std::nullopt;
}

Bitmap* decode_as(Format f, std::span<const uint8_t> bytes) {
  // Records why the codec is unusable before dispatching, so missing_library can tell after the
  // null return.
  if ((missing = unloadable(f))) return nullptr;
  switch (f) {
    case Format::bmp: return decode_bmp(bytes);
    case Format::png: return decode_png(bytes);
    case Format::gif: return decode_gif(bytes);
    case Format::jpeg: return decode_jpeg(bytes);
    case Format::tiff: return decode_tiff(bytes);
  }
  return nullptr;
}

Bitmap* decode(std::span<const uint8_t> bytes) {
  std::optional<Format> f = sniff(bytes);
  missing = nullptr;
  return f ? decode_as(*f, bytes) : nullptr;
}

Bitmap* decode_file(const std::string& path) {
  missing = nullptr;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  std::vector<uint8_t> data;
  // Only a regular file is read; anything else, or a read error, hands decode whatever bytes were
  // gathered, often none, which sniff then rejects.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    data.reserve(size_t(st.st_size));
    uint8_t chunk[65536];
    for (;;) {
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      data.insert(data.end(), chunk, chunk + n);
    }
  }
  ::close(fd);
  return decode(data);
}

bool encode(const Bitmap& b, Format f, std::vector<uint8_t>& out) {
  out.clear();
  // No pixels means success with empty output, checked before the library and leaving missing as
  // it was.
  if (!b.pixels) return true;
  if ((missing = unloadable(f))) return false;
  switch (f) {
    case Format::bmp: return encode_bmp(b, out);
    case Format::png: return encode_png(b, out);
    case Format::gif: return encode_gif(b, out);
    case Format::jpeg: return encode_jpeg(b, out);
    case Format::tiff: return encode_tiff(b, out);
  }
  return false;
}

}  // namespace xeb::platform::bitmap
