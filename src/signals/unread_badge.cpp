/*
 * Draws the badge onto a copy of the icon in two passes per pixel, both using one-pixel ramps on
 * the distance from a single centre in the bottom-right corner. First a knockout disc scales the
 * existing alpha down, clearing a ring around where the dot will sit. Then the dot is blended over
 * the result as red, weighted by its own coverage.
 */
#include "signals/float_exact.h"
// (first: it governs how the arithmetic below is compiled)

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "signals/unread_badge.h"

namespace kivo {

namespace {

constexpr float MARGIN_SHARE = 0.06F;
constexpr float RADIUS_SHARE = 0.24F;
constexpr float BADGE_RGB[3] = {255.0F, 59.0F, 31.0F};

float clamp_unit(float v) {
  return std::min(1.0F, std::max(0.0F, v));
}

std::uint8_t to_byte(float v) {
  return static_cast<std::uint8_t>(std::clamp(v, 0.0F, 255.0F));
}

}  // namespace

RgbaImage draw_unread_badge(const RgbaImage& icon) {
  RgbaImage out = icon;
  const std::uint32_t w = out.width;
  const std::uint32_t h = out.height;
  // An image whose buffer does not hold its pixels is passed through rather than read past its
  // end.
  if (w == 0 || h == 0 || out.rgba.size() != std::size_t{w} * h * 4) return out;

  const float m = static_cast<float>(std::min(w, h));
  const float margin = MARGIN_SHARE * m;
  const float r = m * RADIUS_SHARE;
  // The centre sits margin + r in from the right and bottom edges; for 64 × 64, margin 3.84 and r
  // 15.36 put it near (44.8, 44.8).
  const float ox = (r - static_cast<float>(w)) + margin;
  const float oy = (r - static_cast<float>(h)) + margin;
  const float knockout_radius = (margin + r) + 0.5F;
  const float dot_radius = r + 0.5F;

  std::uint8_t* px = out.rgba.data();
  for (std::uint32_t y = 0; y < h; ++y) {
    const float fy = static_cast<float>(y) + oy;
    const float fy2 = fy * fy;
    for (std::uint32_t x = 0; x < w; ++x, px += 4) {
      const float fx = static_cast<float>(x) + ox;
      const float fx2 = fx * fx;
      const float d = std::sqrt(fx2 + fy2);

      const float k = clamp_unit(knockout_radius - d);
      if (k > 0.0F) {
        const float kept = (1.0F - k) * (static_cast<float>(px[3]) / 255.0F);
        px[3] = to_byte(kept * 255.0F);
      }

      const float b = clamp_unit(dot_radius - d);
      if (b > 0.0F) {
        const float rest = 1.0F - b;
        for (int c = 0; c < 3; ++c) {
          const float old_part = static_cast<float>(px[c]) * rest;
          const float dot_part = BADGE_RGB[c] * b;
          px[c] = to_byte(old_part + dot_part);
        }
        // Alpha is blended like the colour channels, so a pixel fully under the dot ends at 255
        // even where the knockout had cleared it.
        const float old_alpha = rest * static_cast<float>(px[3]);
        const float dot_alpha = b * 255.0F;
        px[3] = to_byte(old_alpha + dot_alpha);
      }
    }
  }
  return out;
}

}  // namespace kivo
