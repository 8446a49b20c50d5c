// Fitting the 640 x 480 picture into a window: enlarged by whole pixels, or
// shrunk so that thin traces stay visible. Used by the back ends that draw
// pixels.
#include "display/picture_fit.h"

#include <algorithm>
#include <cstring>

namespace display {

namespace {

constexpr int Width = Framebuffer::Width;
constexpr int Height = Framebuffer::Height;

}  // namespace

PictureSize FitPicture(int roomWidth, int roomHeight) {
  if (roomWidth >= Width && roomHeight >= Height) return {Width, Height};
  int width = roomWidth, height = roomWidth * Height / Width;
  if (height > roomHeight) {
    height = roomHeight;
    width = roomHeight * Width / Height;
  }
  return {std::max(1, width), std::max(1, height)};
}

CellSize CellOf(const term::WindowSize& size) {
  if (size.pixelWidth <= 0 || size.pixelHeight <= 0 || size.columns <= 0 || size.rows <= 0) {
    return {};
  }
  return {size.pixelWidth / size.columns, size.pixelHeight / size.rows};
}

term::WindowSize WithCellPixels(term::WindowSize size, CellSize told, CellSize assumed) {
  CellSize cell = CellOf(size);
  if (told.width > 0 && told.height > 0) {
    cell = cell.width > 0
               ? CellSize{std::min(cell.width, told.width), std::min(cell.height, told.height)}
               : told;
  }
  if (cell.width <= 0 || cell.height <= 0) cell = assumed;
  if (cell.width > 0 && cell.height > 0) {
    size.pixelWidth = size.columns * cell.width;
    size.pixelHeight = size.rows * cell.height;
  }
  return size;
}
PictureSize FitAboveText(const term::WindowSize& size, int textRows, PictureSize limit) {
  int roomWidth = Width, roomHeight = Height;
  if (size.pixelWidth > 0 && size.pixelHeight > 0 && size.rows > 1) {
    roomWidth = size.pixelWidth;
    roomHeight = std::max(1, size.rows - std::max(1, textRows)) * CellOf(size).height;
  }
  if (limit.width > 0 && limit.height > 0) {
    roomWidth = std::min(roomWidth, limit.width);
    roomHeight = std::min(roomHeight, limit.height);
  }
  const int factor = std::min(roomWidth / Width, roomHeight / Height);
  if (factor >= 1) return {factor * Width, factor * Height};
  return FitPicture(roomWidth, roomHeight);
}

CellArea Covered(PictureSize picture, CellSize cell) {
  if (cell.width <= 0 || cell.height <= 0) return {};
  return {(picture.width + cell.width - 1) / cell.width,
          (picture.height + cell.height - 1) / cell.height};
}

int WholeFactor(PictureSize picture) {
  const int factor = picture.width / Width;
  return factor >= 1 && picture.width == factor * Width && picture.height == factor * Height
             ? factor
             : 0;
}

void ScaleUp(Framebuffer frame, int factor, std::vector<uint8_t>& out) {
  const size_t width = size_t(Width) * factor;
  out.resize(width * Height * factor);
  for (int y = 0; y < Height; ++y) {
    auto source = frame.Row(y);
    uint8_t* row = &out[size_t(y) * factor * width];
    for (int x = 0; x < Width; ++x) std::memset(row + size_t(x) * factor, source[x] & 15, factor);
    for (int copy = 1; copy < factor; ++copy) std::memcpy(row + copy * width, row, width);
  }
}

// Target pixel x covers source columns x * 640 / width up to (x + 1) * 640 /
// width, and likewise for rows; downwards every block holds at least one
// pixel. Taking the highest colour also means that, as in the plot, the unit
// drawn last wins.
namespace {

// The shrunk picture's pixels in `area`, into out (the whole picture).
void ScaleDownArea(Framebuffer frame, PictureSize to, PixelArea area, std::vector<uint8_t>& out) {
  for (int y = area.y; y < area.y + area.height; ++y) {
    int fromY = y * Height / to.height, toY = (y + 1) * Height / to.height;
    uint8_t* row = &out[size_t(y) * to.width];
    for (int x = area.x; x < area.x + area.width; ++x) {
      int fromX = x * Width / to.width, toX = (x + 1) * Width / to.width;
      uint8_t colour = 0;
      for (int sy = fromY; sy < toY; ++sy) {
        auto source = frame.Row(sy);
        for (int sx = fromX; sx < toX; ++sx) colour = std::max(colour, uint8_t(source[sx] & 15));
      }
      row[x] = colour;
    }
  }
}

}  // namespace

void ScaleDown(Framebuffer frame, PictureSize to, std::vector<uint8_t>& out) {
  out.resize(size_t(to.width) * to.height);
  ScaleDownArea(frame, to, {0, 0, to.width, to.height}, out);
}

PixelArea ChangedArea(std::span<const uint8_t, Framebuffer::Size> before, Framebuffer now) {
  int left = Width, right = -1, top = -1, bottom = -1;
  for (int y = 0; y < Height; ++y) {
    const uint8_t* was = before.data() + size_t(y) * Width;
    const uint8_t* is = now.Row(y).data();
    if (std::memcmp(was, is, Width) == 0) continue;
    if (top < 0) top = y;
    bottom = y;
    int x = 0;
    while (was[x] == is[x]) ++x;
    left = std::min(left, x);
    x = Width - 1;
    while (was[x] == is[x]) --x;
    right = std::max(right, x);
  }
  if (bottom < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

PixelArea TakeChanges(std::vector<uint8_t>& shown, Framebuffer now) {
  const PixelArea changed =
      ChangedArea(std::span<const uint8_t, Framebuffer::Size>(shown.data(), shown.size()), now);
  if (!changed.Empty()) {
    const Framebuffer::Pixels pixels = now.All();
    std::copy(pixels.begin(), pixels.end(), shown.begin());
  }
  return changed;
}

namespace {

// The target pixel whose block holds source pixel s, where ScaleDown
// shrinks `source` pixels to `target`: the last whose block begins at or
// before s.
int BlockOf(int s, int source, int target) {
  return ((s + 1) * target - 1) / source;
}

}  // namespace

PixelArea AreaAt(PixelArea area, PictureSize size) {
  if (area.Empty()) return {};
  if (const int factor = WholeFactor(size); factor >= 1) {
    return {area.x * factor, area.y * factor, area.width * factor, area.height * factor};
  }
  const int left = BlockOf(area.x, Width, size.width);
  const int right = BlockOf(area.x + area.width - 1, Width, size.width);
  const int top = BlockOf(area.y, Height, size.height);
  const int bottom = BlockOf(area.y + area.height - 1, Height, size.height);
  return {left, top, right - left + 1, bottom - top + 1};
}

const uint8_t* PixelsAt(Framebuffer frame, PictureSize size, std::vector<uint8_t>& scratch) {
  if (const int factor = WholeFactor(size); factor > 1) {
    ScaleUp(frame, factor, scratch);
  } else if (factor == 0) {
    ScaleDown(frame, size, scratch);
  } else {
    return frame.All().data();
  }
  return scratch.data();
}

const uint8_t* PixelsAt(Framebuffer frame, PictureSize size, PixelArea area,
                        std::vector<uint8_t>& scratch) {
  const int factor = WholeFactor(size);
  if (factor == 1) return frame.All().data();
  if (scratch.size() != size_t(size.width) * size.height) return PixelsAt(frame, size, scratch);
  if (factor == 0) {
    ScaleDownArea(frame, size, area, scratch);
    return scratch.data();
  }
  for (int y = area.y; y < area.y + area.height; ++y) {
    auto source = frame.Row(y / factor);
    uint8_t* row = &scratch[size_t(y) * size.width];
    for (int x = area.x; x < area.x + area.width; ++x) row[x] = source[x / factor] & 15;
  }
  return scratch.data();
}

}  // namespace display
