// Test helpers: decoders that turn what the back ends write back into pixels
// or cells (the terminal device itself is term/tests/pipe_terminal.h).
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "display/display.h"
#include "display/palette.h"
#include "term/tests/pipe_terminal.h"

namespace testing_display {

// A 640 x 480 framebuffer.
struct Frame {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(display::Framebuffer::Size, 0);
  // Pixels lie row by row, one byte each, so (5, 2) is index 2 * 640 + 5 = 1285. There is no range
  // check: x = 640 lands on the start of the next row.
  uint8_t& at(int x, int y) { return pixels[size_t(y) * display::Framebuffer::Width + x]; }
  display::Framebuffer view() const {
    return display::Framebuffer(display::Framebuffer::Pixels(pixels.data(), pixels.size()));
  }
};

// ---- Base64 and the kitty graphics commands --------------------------------

inline std::string DecodeBase64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string bytes;
  // Each character adds six bits at the low end; four make 24 bits, written out as three bytes
  // from the top. "TWFu" has the values 19, 22, 5, 46 and gives "Man".
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    int v = value(c);
    EXPECT_GE(v, 0) << "not base64: " << int(c);
    bits = bits << 6 | uint32_t(v);
    if (++count == 4) {
      bytes += char(bits >> 16);
      bytes += char(bits >> 8);
      bytes += char(bits);
      bits = 0;
      count = 0;
    }
  }
  // An incomplete last group: two characters carry 12 bits, one byte and four filler bits; three
  // carry 18, two bytes and two filler bits. The shifts drop the filler: "TQ==" leaves 19 << 6 |
  // 16 = 1232, and 1232 >> 4 = 77, 'M'.
  if (count == 2) bytes += char(bits >> 4);
  if (count == 3) {
    bytes += char(bits >> 10);
    bytes += char(bits >> 2);
  }
  return bytes;
}

// One command split at its first semicolon. Values stay text, a repeated key keeps its last value,
// and the payload is still base64.
struct KittyCommand {
  std::map<std::string, std::string> keys;
  std::string payload;
};

// Every "ESC _G keys;payload ESC \" in the stream, in order.
inline std::vector<KittyCommand> KittyCommands(std::string_view stream) {
  std::vector<KittyCommand> commands;
  size_t at = 0;
  // Bytes between commands, such as cursor movements, are skipped without a check.
  while ((at = stream.find("\x1b_G", at)) != std::string_view::npos) {
    size_t end = stream.find("\x1b\\", at);
    EXPECT_NE(end, std::string_view::npos) << "unterminated graphics command";
    // EXPECT_NE only records the failure and goes on, so the loop has to be left here before npos
    // enters the arithmetic below.
    if (end == std::string_view::npos) break;
    std::string_view body = stream.substr(at + 3, end - at - 3);
    size_t semicolon = body.find(';');
    // Without a semicolon the position is npos and substr takes the whole body: all keys, no
    // payload.
    std::string_view keys = body.substr(0, semicolon);
    KittyCommand command;
    if (semicolon != std::string_view::npos) command.payload = body.substr(semicolon + 1);
    while (!keys.empty()) {
      size_t comma = keys.find(',');
      std::string_view pair = keys.substr(0, comma);
      size_t equals = pair.find('=');
      // A key without '=' is kept with an empty value, so it still counts as present.
      command.keys[std::string(pair.substr(0, equals))] =
          equals == std::string_view::npos ? "" : std::string(pair.substr(equals + 1));
      keys = comma == std::string_view::npos ? std::string_view() : keys.substr(comma + 1);
    }
    commands.push_back(std::move(command));
    at = end + 2;
  }
  return commands;
}

// A transmitted picture: the keys of its first command and its RGB pixels.
struct KittyPicture {
  std::map<std::string, std::string> keys;
  std::string rgb;
};

// Joins the chunks of one transmission (checking their framing), then
// base64-decodes and inflates the data.
inline KittyPicture DecodeKitty(std::string_view stream) {
  KittyPicture picture;
  std::vector<KittyCommand> commands = KittyCommands(stream);
  EXPECT_FALSE(commands.empty());
  if (commands.empty()) return picture;
  picture.keys = commands[0].keys;
  std::string base64;
  for (size_t i = 0; i < commands.size(); ++i) {
    // Every command in the stream is taken as a chunk of one picture, so a stream holding two
    // pictures fails the checks below.
    const KittyCommand& c = commands[i];
    bool last = i + 1 == commands.size();
    // m=1 announces more chunks and m=0 ends them; a picture sent in a single command must
    // therefore carry m=0.
    EXPECT_TRUE(c.keys.count("m") && c.keys.at("m") == (last ? "0" : "1")) << "chunk " << i;
    EXPECT_LE(c.payload.size(), 4096u) << "chunk " << i;
    // Base64 groups are four characters long, so only the last chunk may end in a shorter or
    // padded one.
    if (!last) {
      EXPECT_EQ(c.payload.size() % 4, 0u) << "chunk " << i;
    }
    if (i > 0) {
      for (const auto& [key, value] : c.keys) {
        EXPECT_TRUE(key == "m" || key == "q") << "continuation chunk " << i << " has " << key;
      }
    }
    base64 += c.payload;
  }
  std::string packed = DecodeBase64(base64);
  // Room for the size the first command gives (an enlarged picture), and one
  // byte more to see that the data is not longer.
  size_t pixels = display::Framebuffer::Size;
  if (picture.keys.count("s") && picture.keys.count("v")) {
    pixels = size_t(std::stoul(picture.keys["s"])) * std::stoul(picture.keys["v"]);
  }
  // For 640 x 480 this is 921600 + 1 bytes.
  picture.rgb.resize(pixels * 3 + 1);
  // In and out: uncompress reads the room available here and leaves the number of bytes it
  // produced.
  uLongf length = uLongf(picture.rgb.size());
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(picture.rgb.data()), &length,
                       reinterpret_cast<const Bytef*>(packed.data()), uLong(packed.size())),
            Z_OK);
  // Cut to what was really inflated, so that a caller comparing the whole string also notices a
  // wrong length.
  picture.rgb.resize(length);
  return picture;
}

// ---- DEC sixel ----------------------------------------------------------

// A decoded sixel picture: size from the raster attributes, the colour
// register painted at each pixel (-1: never painted) and how often each
// pixel was painted.
struct SixelPicture {
  int width = 0, height = 0;
  std::vector<int> colour;
  std::vector<int> paints;
  std::map<int, std::array<int, 3>> registers;  // percent RGB
  bool outside = false;                         // painted beyond the size
  int at(int x, int y) const { return colour[size_t(y) * width + x]; }
};

inline SixelPicture DecodeSixel(std::string_view stream) {
  SixelPicture picture;
  size_t start = stream.find("\x1bP");
  EXPECT_NE(start, std::string_view::npos) << "no sixel data";
  if (start == std::string_view::npos) return picture;
  size_t q = stream.find('q', start);
  size_t end = stream.find("\x1b\\", q);
  EXPECT_NE(end, std::string_view::npos) << "unterminated sixel data";
  std::string_view body = stream.substr(q + 1, end - q - 1);

  size_t i = 0;
  // Reads numbers separated by semicolons from i on and leaves i at the first byte that is
  // neither. An empty field before a semicolon counts as 0, an empty last one is dropped: ";5"
  // gives {0, 5}, "1;" gives {1}.
  auto numbers = [&] {
    std::vector<int> list;
    while (true) {
      int n = 0;
      bool any = false;
      while (i < body.size() && body[i] >= '0' && body[i] <= '9') {
        n = n * 10 + (body[i++] - '0');
        any = true;
      }
      if (any) list.push_back(n);
      if (i < body.size() && body[i] == ';') {
        ++i;
        if (!any) list.push_back(0);
        continue;
      }
      return list;
    }
  };
  int x = 0, band = 0, current = 0;
  // Paints one column of six pixels `count` times, the lowest bit at the top: bit 2 in band 1 is
  // row 8. x moves on even where no bit is set, which is how gaps are skipped.
  auto paint = [&](int bits, int count) {
    for (int n = 0; n < count; ++n, ++x) {
      for (int r = 0; r < 6; ++r) {
        if (!(bits & (1 << r))) continue;
        int y = band * 6 + r;
        // Without the test on x, a run past the right edge would land in the next row of the
        // vectors. Before the raster attributes the size is 0 x 0, so anything painted then counts
        // as outside.
        if (x >= picture.width || y >= picture.height) {
          picture.outside = true;
          continue;
        }
        size_t p = size_t(y) * picture.width + x;
        picture.colour[p] = current;
        ++picture.paints[p];
      }
    }
  };
  while (i < body.size()) {
    char c = body[i++];
    if (c == '"') {
      std::vector<int> raster = numbers();
      EXPECT_EQ(raster.size(), 4u);
      if (raster.size() == 4) {
        EXPECT_EQ(raster[0], raster[1]) << "pixels are not square";
        picture.width = raster[2];
        picture.height = raster[3];
        // The size must come before the first painted pixel, since this wipes the picture.
        picture.colour.assign(size_t(picture.width) * picture.height, -1);
        picture.paints.assign(picture.colour.size(), 0);
      }
    } else if (c == '#') {
      std::vector<int> n = numbers();
      EXPECT_FALSE(n.empty());
      if (n.empty()) continue;
      current = n[0];
      // A lone number only selects a register; five define it as well: register, colour system,
      // then three percentages.
      if (n.size() == 5) {
        EXPECT_EQ(n[1], 2) << "colours are given as RGB";
        picture.registers[n[0]] = {n[2], n[3], n[4]};
      }
    } else if (c == '!') {
      // A repeat: "!12~" paints twelve columns with all six pixels, as '~' - '?' is 63.
      std::vector<int> n = numbers();
      EXPECT_EQ(n.size(), 1u);
      EXPECT_LT(i, body.size());
      char sixel = body[i++];
      EXPECT_TRUE(sixel >= '?' && sixel <= '~');
      if (!n.empty()) paint(sixel - '?', n[0]);
    } else if (c == '$') {
      // Back to the left edge of the same band, so that another colour can be laid into it; '-'
      // goes on to the next six rows.
      x = 0;
    } else if (c == '-') {
      x = 0;
      ++band;
    } else if (c >= '?' && c <= '~') {
      paint(c - '?', 1);
    } else {
      ADD_FAILURE() << "unexpected byte in sixel data: " << int(c);
    }
  }
  return picture;
}

// ---- Streams of frames, as the terminal shows them -------------------------

// What the kitty graphics commands of a stream leave in the terminal's image
// store: every image by its id, with the pixels of its frame as a
// transmission (a=T, a=t) makes them and frame edits (a=f, r=1: the image's
// own frame) change them; a=d, d=I deletes one. Checks the chunks' framing
// and that every edit lies within its image.
class KittyImages {
 public:
  struct Image {
    int width = 0, height = 0;
    int bytesPerPixel = 3;  // f=24: RGB; f=32: RGBA
    std::string pixels;
  };
  // A transmission done: its action (T, t or f), its image and the
  // rectangle of the image it wrote.
  struct Written {
    std::string action;
    int id = 0;
    int x = 0, y = 0, width = 0, height = 0;
  };

  // Applies every command in the stream; returns the transmissions it
  // completed, in order.
  std::vector<Written> Apply(std::string_view stream) {
    std::vector<Written> written;
    for (const KittyCommand& command : KittyCommands(stream)) {
      if (std::optional<Written> w = ApplyCommand(command)) written.push_back(*w);
    }
    return written;
  }

  const Image* Find(int id) const {
    auto it = images_.find(id);
    return it == images_.end() ? nullptr : &it->second;
  }

 private:
  static int Number(const std::map<std::string, std::string>& keys, const char* key, int absent) {
    auto it = keys.find(key);
    return it == keys.end() ? absent : std::stoi(it->second);
  }

  std::optional<Written> ApplyCommand(const KittyCommand& c) {
    const bool continued = !keys_.empty();
    if (continued) {
      for (const auto& [key, value] : c.keys) {
        EXPECT_TRUE(key == "m" || key == "q") << "continuation chunk has " << key;
      }
    } else {
      const std::string action = c.keys.count("a") ? c.keys.at("a") : "t";
      if (action == "d") {
        EXPECT_EQ(c.keys.count("d") ? c.keys.at("d") : "", "I");
        images_.erase(Number(c.keys, "i", 0));
        return std::nullopt;
      }
      if (action != "T" && action != "t" && action != "f") return std::nullopt;  // a=p, a=q
      keys_ = c.keys;
      keys_["a"] = action;
      base64_.clear();
    }
    EXPECT_LE(c.payload.size(), 4096u);
    base64_ += c.payload;
    const bool more = c.keys.count("m") && c.keys.at("m") == "1";
    if (more) {
      EXPECT_EQ(c.payload.size() % 4, 0u) << "a chunk before the last";
      return std::nullopt;
    }
    std::map<std::string, std::string> keys;
    keys.swap(keys_);
    Written w{keys["a"],
              Number(keys, "i", 0),
              Number(keys, "x", 0),
              Number(keys, "y", 0),
              Number(keys, "s", 0),
              Number(keys, "v", 0)};
    const int format = Number(keys, "f", 32);
    EXPECT_TRUE(format == 24 || format == 32) << "f=" << format;
    const int bytesPerPixel = format == 24 ? 3 : 4;
    EXPECT_EQ(keys["o"], "z");
    std::string packed = DecodeBase64(base64_);
    std::string pixels(size_t(std::max(0, w.width)) * std::max(0, w.height) * bytesPerPixel + 1,
                       '\0');
    uLongf length = uLongf(pixels.size());
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(pixels.data()), &length,
                         reinterpret_cast<const Bytef*>(packed.data()), uLong(packed.size())),
              Z_OK);
    pixels.resize(length);
    EXPECT_EQ(pixels.size(), size_t(w.width) * w.height * bytesPerPixel) << "data of another size";
    if (w.action != "f") {
      images_[w.id] = Image{w.width, w.height, bytesPerPixel, std::move(pixels)};
      return w;
    }
    // An edit of the image's own frame, overwriting the rectangle.
    EXPECT_EQ(keys["r"], "1") << "an edit of another frame";
    EXPECT_EQ(keys["X"], "1") << "not written over";
    auto it = images_.find(w.id);
    EXPECT_NE(it, images_.end()) << "an edit of image " << w.id << ", which is not there";
    if (it == images_.end()) return w;
    Image& image = it->second;
    EXPECT_EQ(image.bytesPerPixel, bytesPerPixel);
    const bool inside = w.x >= 0 && w.y >= 0 && w.width > 0 && w.height > 0 &&
                        w.x + w.width <= image.width && w.y + w.height <= image.height;
    EXPECT_TRUE(inside) << "edit " << w.x << "," << w.y << " " << w.width << "x" << w.height
                        << " of an image of " << image.width << "x" << image.height;
    if (!inside || pixels.size() != size_t(w.width) * w.height * bytesPerPixel) return w;
    const size_t rowBytes = size_t(w.width) * bytesPerPixel;
    for (int y = 0; y < w.height; ++y) {
      image.pixels.replace((size_t(w.y + y) * image.width + w.x) * bytesPerPixel, rowBytes, pixels,
                           size_t(y) * rowBytes, rowBytes);
    }
    return w;
  }

  std::map<int, Image> images_;
  std::map<std::string, std::string> keys_;  // of a transmission not yet complete
  std::string base64_;
};

// A screen of pixels that draws the sixel pictures of a stream where a
// terminal draws them: each at the top-left of the cursor's cell, painting
// the pixels it paints and leaving the others as they were. It follows the
// cursor's positioning, its saving and restoring, and the clearing of the
// screen; text it does not draw (a picture after text without positioning
// fails). Each colour register used must be set in the picture itself, to
// the colour of the palette's index of the same number.
class SixelScreen {
 public:
  SixelScreen(int columns, int rows, int cellWidth, int cellHeight)
      : cellWidth_(cellWidth),
        cellHeight_(cellHeight),
        width_(columns * cellWidth),
        height_(rows * cellHeight),
        pixels_(size_t(width_) * height_, -1) {}

  // A picture drawn: where, its size in pixels, and how many of its pixels
  // it painted other than exactly once.
  struct Drawn {
    int x = 0, y = 0, width = 0, height = 0;
    int notOnce = 0;
  };

  // Applies the stream; returns the pictures it drew, in order.
  std::vector<Drawn> Apply(std::string_view bytes) {
    std::vector<Drawn> drawn;
    size_t i = 0;
    while (i < bytes.size()) {
      if (bytes[i] != '\x1b' || i + 1 >= bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x20) cursorKnown_ = false;  // text
        ++i;
        continue;
      }
      const char kind = bytes[i + 1];
      if (kind == '7' || kind == '8') {
        if (kind == '7') saved_ = {row_, column_, cursorKnown_};
        if (kind == '8') std::tie(row_, column_, cursorKnown_) = saved_;
        i += 2;
      } else if (kind == '[') {
        size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) ++end;
        if (end >= bytes.size()) break;
        const std::string params(bytes.substr(i + 2, end - i - 2));
        if (bytes[end] == 'H') {
          int r = 1, c = 1;
          std::sscanf(params.c_str(), "%d;%d", &r, &c);
          row_ = r - 1;
          column_ = c - 1;
          cursorKnown_ = true;
        } else if (bytes[end] == 'J' && params == "2") {
          std::fill(pixels_.begin(), pixels_.end(), -1);
        }
        i = end + 1;
      } else if (kind == 'P' || kind == '_' || kind == ']') {
        const size_t end = bytes.find("\x1b\\", i);
        EXPECT_NE(end, std::string_view::npos) << "an unterminated string";
        if (end == std::string_view::npos) break;
        if (kind == 'P') drawn.push_back(Draw(bytes.substr(i, end + 2 - i)));
        i = end + 2;
      } else {
        i += 2;
      }
    }
    return drawn;
  }

  // The colour index of a pixel, -1 where nothing was painted.
  int at(int x, int y) const { return pixels_[size_t(y) * width_ + x]; }
  // The screen's top-left width x height pixels, row after row.
  std::vector<int> TopLeft(int width, int height) const {
    std::vector<int> area;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) area.push_back(at(x, y));
    }
    return area;
  }

 private:
  Drawn Draw(std::string_view image) {
    const SixelPicture picture = DecodeSixel(image);
    EXPECT_TRUE(cursorKnown_) << "a picture where text left the cursor";
    EXPECT_FALSE(picture.outside) << "painted beyond its size";
    Drawn d{column_ * cellWidth_, row_ * cellHeight_, picture.width, picture.height, 0};
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        const size_t p = size_t(y) * picture.width + x;
        if (picture.paints[p] != 1) ++d.notOnce;
        if (picture.paints[p] == 0) continue;
        const int sx = d.x + x, sy = d.y + y;
        if (sx >= width_ || sy >= height_) {
          ADD_FAILURE() << "painted off the screen at " << sx << "," << sy;
          continue;
        }
        const int c = picture.colour[p];
        auto set = picture.registers.find(c);
        const bool ours = c >= 0 && c < 16 && set != picture.registers.end() &&
                          set->second == std::array<int, 3>{Percent(display::Palette[c].r),
                                                            Percent(display::Palette[c].g),
                                                            Percent(display::Palette[c].b)};
        if (!ours && ++wrongColours_ <= 5) {
          ADD_FAILURE() << "register " << c << " not set to palette colour " << c;
        }
        pixels_[size_t(sy) * width_ + sx] = ours ? c : -2;
      }
    }
    return d;
  }
  static int Percent(uint8_t component) { return (component * 100 + 127) / 255; }

  int cellWidth_, cellHeight_, width_, height_;
  std::vector<int> pixels_;
  int row_ = 0, column_ = 0;
  bool cursorKnown_ = true;
  std::tuple<int, int, bool> saved_{0, 0, true};
  int wrongColours_ = 0;
};

// ---- Character cells ----------------------------------------------------

// A screen that understands what the cell renderer writes: cursor
// positioning, save and restore, colours, erasing, UTF-8 text.
class Screen {
 public:
  Screen(int columns, int rows)
      : columns_(columns),
        rows_(rows),
        glyph_(size_t(columns) * rows, ' '),
        colour_(glyph_.size(), 0) {}

  // Returns the number of characters written.
  int Apply(std::string_view bytes) {
    int written = 0;
    size_t i = 0;
    while (i < bytes.size()) {
      unsigned char b = bytes[i];
      if (b == 0x1b) {
        if (i + 1 < bytes.size() && (bytes[i + 1] == '7' || bytes[i + 1] == '8')) {
          if (bytes[i + 1] == '7') {
            savedRow_ = row_, savedColumn_ = column_, savedColour_ = sgr_;
          } else {
            row_ = savedRow_, column_ = savedColumn_, sgr_ = savedColour_;
          }
          i += 2;
          continue;
        }
        EXPECT_EQ(bytes[i + 1], '[');
        size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7e)) ++end;
        std::string params(bytes.substr(i + 2, end - i - 2));
        char final = bytes[end];
        i = end + 1;
        if (final == 'H') {
          int r = 1, c = 1;
          std::sscanf(params.c_str(), "%d;%d", &r, &c);
          row_ = r - 1;
          column_ = c - 1;
        } else if (final == 'm') {
          sgr_ = params.empty() ? 0 : std::stoi(params);
        } else if (final == 'J' && params == "2") {
          std::fill(glyph_.begin(), glyph_.end(), U' ');
        } else if (final == 'K' && params.empty()) {
          for (int c = std::max(0, column_); c < columns_ && row_ >= 0 && row_ < rows_; ++c) {
            glyph_[size_t(row_) * columns_ + c] = U' ';
            colour_[size_t(row_) * columns_ + c] = 0;
          }
        } else if ((final == 'h' || final == 'l') && params == "?25") {
          cursorShown_ = final == 'h';
        } else if (final == 'h' || final == 'l') {
          EXPECT_EQ(params, "?2026");
        } else {
          ADD_FAILURE() << "unexpected sequence ESC [" << params << final;
        }
        continue;
      }
      char32_t c = b;
      int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
      if (length > 1) c = b & (length == 2 ? 0x1F : 0x0F);
      for (int k = 1; k < length; ++k) c = c << 6 | (bytes[i + k] & 0x3F);
      i += size_t(length);
      EXPECT_TRUE(row_ >= 0 && row_ < rows_ && column_ >= 0 && column_ < columns_)
          << "written outside the window at " << row_ << "," << column_;
      if (row_ >= 0 && row_ < rows_ && column_ >= 0 && column_ < columns_) {
        glyph_[size_t(row_) * columns_ + column_] = c;
        colour_[size_t(row_) * columns_ + column_] = c == U' ' ? 0 : sgr_;
      }
      ++column_;
      ++written;
    }
    return written;
  }

  // Row r as UTF-8.
  std::string Row(int r) const {
    std::string text;
    for (int c = 0; c < columns_; ++c) {
      char32_t g = glyph_[size_t(r) * columns_ + c];
      if (g < 0x80) {
        text += char(g);
      } else if (g < 0x800) {
        text += char(0xC0 | (g >> 6));
        text += char(0x80 | (g & 0x3F));
      } else {
        text += char(0xE0 | (g >> 12));
        text += char(0x80 | ((g >> 6) & 0x3F));
        text += char(0x80 | (g & 0x3F));
      }
    }
    return text;
  }
  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }
  bool CursorShown() const { return cursorShown_; }
  // The SGR colour each cell was written with, 0 for blank cells.
  std::vector<int> Colours(int r) const {
    return std::vector<int>(colour_.begin() + r * columns_, colour_.begin() + (r + 1) * columns_);
  }

 private:
  int columns_, rows_;
  std::vector<char32_t> glyph_;
  std::vector<int> colour_;
  int row_ = 0, column_ = 0, sgr_ = 0;
  int savedRow_ = 0, savedColumn_ = 0, savedColour_ = 0;
  bool cursorShown_ = true;
};

}  // namespace testing_display
