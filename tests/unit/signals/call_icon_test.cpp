/*
 * Checks the call icon and the unread badge by reading back their RGBA buffers: single pixels, the
 * alphas of one row, and how many pixels are opaque, partly covered or clear. The helpers read
 * row-major buffers of four bytes per pixel. `runs` builds an expected row from (count, alpha)
 * pairs, and `solid` fills a plain test image. Because every test compares exact numbers, any
 * change to the drawing arithmetic shows up as a changed count or pixel.
 */
#include "signals/call_icon.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "signals/unread_badge.h"

namespace kivo {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

Pixel pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  // Pixel (x, y) starts at byte (y * width + x) * 4. For example, x = 2 and y = 1 in a 64-wide
  // image give (64 + 2) * 4 = 264. Widening y to size_t first keeps the product out of 32-bit
  // arithmetic.
  const std::size_t at = (std::size_t{y} * image.width + x) * 4;
  return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

std::vector<int> row_alphas(const RgbaImage& image, std::uint32_t y) {
  std::vector<int> alphas;
  for (std::uint32_t x = 0; x < image.width; ++x) alphas.push_back(pixel(image, x, y)[3]);
  return alphas;
}

struct AlphaCounts {
  int opaque = 0;
  int partial = 0;
  int clear = 0;
  bool operator==(const AlphaCounts&) const = default;
};

AlphaCounts count_alphas(const RgbaImage& image) {
  AlphaCounts counts;
  // Starting at byte 3 and stepping by 4 visits only the alpha byte of each pixel.
  for (std::size_t i = 3; i < image.rgba.size(); i += 4) {
    const int a = image.rgba[i];
    (a == 255 ? counts.opaque : a == 0 ? counts.clear : counts.partial)++;
  }
  return counts;
}

// A row built from runs of (count, alpha).
std::vector<int> runs(std::initializer_list<std::pair<int, int>> spans) {
  std::vector<int> row;
  // insert(end, count, alpha) appends count copies, so {{4, 0}, {1, 253}} yields 0, 0, 0, 0, 253.
  for (const auto& [count, alpha] : spans) row.insert(row.end(), count, alpha);
  return row;
}

RgbaImage solid(std::uint32_t w, std::uint32_t h, Pixel colour) {
  RgbaImage image{w, h, {}};
  for (std::uint32_t i = 0; i < w * h; ++i)
    image.rgba.insert(image.rgba.end(), colour.begin(), colour.end());
  return image;
}

TEST(CallIcon, FilledDisc) {
  const RgbaImage icon = draw_call_icon(true);
  ASSERT_EQ(icon.width, 64u);
  ASSERT_EQ(icon.height, 64u);
  // 64 * 64 pixels * 4 bytes = 16384.
  ASSERT_EQ(icon.rgba.size(), 16384u);
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    // Alpha is zeroed on both sides so only the colour channels are compared. Every pixel, clear
    // ones included, must carry this one colour.
    ASSERT_EQ((Pixel{icon.rgba[i], icon.rgba[i + 1], icon.rgba[i + 2], 0}),
              (Pixel{61, 220, 95, 0}));
  }
  // 2348 + 188 + 1560 = 4096 = 64 * 64, so every pixel falls into exactly one class.
  EXPECT_EQ(count_alphas(icon), (AlphaCounts{2348, 188, 1560}));
  // Row 31 crosses the middle: 4 + 1 + 54 + 1 + 4 = 64, with matching edges on both sides.
  EXPECT_EQ(row_alphas(icon, 31), runs({{4, 0}, {1, 253}, {54, 255}, {1, 253}, {4, 0}}));
  for (std::uint32_t y = 0; y < 4; ++y) EXPECT_EQ(row_alphas(icon, y), runs({{64, 0}})) << y;
}

TEST(CallIcon, Ring) {
  const RgbaImage icon = draw_call_icon(false);
  EXPECT_EQ(count_alphas(icon), (AlphaCounts{1164, 312, 2620}));
  // In the ring, the same row has a clear run of 36 pixels in the middle, flanked by pixels of
  // alpha 1.
  EXPECT_EQ(
      row_alphas(icon, 31),
      runs({{4, 0}, {1, 253}, {8, 255}, {1, 1}, {36, 0}, {1, 1}, {8, 255}, {1, 253}, {4, 0}}));
}

TEST(UnreadBadge, OnAnOpaqueDefaultSizedIcon) {
  const RgbaImage icon = solid(32, 32, {10, 20, 30, 255});
  const RgbaImage badged = draw_unread_badge(icon);

  ASSERT_EQ(badged.width, 32u);
  ASSERT_EQ(badged.rgba.size(), icon.rgba.size());
  // On a 32-pixel icon, row 22 is unchanged up to x = 12.
  for (std::uint32_t x = 0; x <= 12; ++x)
    EXPECT_EQ(pixel(badged, x, 22), (Pixel{10, 20, 30, 255})) << x;
  EXPECT_EQ(pixel(badged, 13, 22)[3], 78);
  // Clear pixels at x = 14 and x = 31 bound the badge on this row, even though the icon beneath is
  // opaque.
  EXPECT_EQ(pixel(badged, 14, 22)[3], 0);
  // Edge pixels are partly transparent, with each channel lying between the icon's colour and the
  // badge red.
  EXPECT_EQ(pixel(badged, 15, 22), (Pixel{198, 49, 30, 196}));
  for (std::uint32_t x = 16; x <= 29; ++x)
    EXPECT_EQ(pixel(badged, x, 22), (Pixel{255, 59, 31, 255})) << x;
  EXPECT_EQ(pixel(badged, 30, 22), (Pixel{149, 42, 30, 145}));
  EXPECT_EQ(pixel(badged, 31, 22)[3], 0);

  int red = 0;
  int clear = 0;
  for (std::uint32_t y = 0; y < 32; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) {
      red += pixel(badged, x, y) == Pixel{255, 59, 31, 255};
      clear += pixel(badged, x, y)[3] == 0;
    }
  }
  // 162 of the 1024 pixels are exactly the badge red, and 49 are fully clear.
  EXPECT_EQ(red, 162);
  EXPECT_EQ(clear, 49);
}

TEST(UnreadBadge, OnTheFilledCallIcon) {
  const RgbaImage disc = draw_call_icon(true);
  const RgbaImage badged = draw_unread_badge(disc);
  // On the 64-pixel disc, row 44 is unchanged up to x = 25 and the full-red run covers x = 30 to
  // 59.
  for (std::uint32_t x = 0; x <= 25; ++x) EXPECT_EQ(pixel(badged, x, 44), pixel(disc, x, 44)) << x;
  EXPECT_EQ(pixel(badged, 26, 44)[3], 29);
  EXPECT_EQ(pixel(badged, 27, 44)[3], 0);
  EXPECT_EQ(pixel(badged, 28, 44)[3], 0);
  EXPECT_EQ(pixel(badged, 29, 44), (Pixel{68, 213, 92, 10}));
  for (std::uint32_t x = 30; x <= 59; ++x)
    EXPECT_EQ(pixel(badged, x, 44), (Pixel{255, 59, 31, 255})) << x;
  EXPECT_EQ(pixel(badged, 60, 44), (Pixel{184, 117, 54, 162}));
  for (std::uint32_t x = 61; x <= 63; ++x) EXPECT_EQ(pixel(badged, x, 44)[3], 0) << x;
}

TEST(UnreadBadge, LeavesImagesWithoutPixelsAlone) {
  const RgbaImage cases[] = {
      {0, 0, {}},
      {0, 5, {}},
      {3, 0, {}},
      {2, 2, std::vector<std::uint8_t>(7, 1)},  // a buffer too short for its size
  };
  // Zero width, zero height, or a buffer shorter than width * height * 4 (here 7 bytes against 16)
  // all come back equal to the input.
  for (const RgbaImage& image : cases) EXPECT_EQ(draw_unread_badge(image), image);
}

}  // namespace
}  // namespace kivo
