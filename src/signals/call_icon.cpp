/*
 * Fills a new 64 × 64 RGBA image pixel by pixel: the colour is fixed and only alpha varies, taken
 * from the distance between the pixel centre and the icon centre. Alpha is the product of two
 * one-pixel ramps, one fading out across the outer rim and one fading in past the hole's rim.
 */
#include "signals/float_exact.h"
// (first: it governs how the arithmetic below is compiled)

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "signals/call_icon.h"

namespace kivo {

namespace {

constexpr std::uint32_t SIZE = 64;
constexpr std::uint8_t RED = 61;
constexpr std::uint8_t GREEN = 220;
constexpr std::uint8_t BLUE = 95;
constexpr float CENTRE_OFFSET = -31.5F;
constexpr float OUTER_RADIUS = 28.5F;
constexpr float RING_INNER_RADIUS = 19.0F;

float clamp_unit(float v) {
  return std::min(1.0F, std::max(0.0F, v));
}

}  // namespace

RgbaImage draw_call_icon(bool dot_filled) {
  const float inner_radius = dot_filled ? 0.0F : RING_INNER_RADIUS;
  RgbaImage icon{SIZE, SIZE, std::vector<std::uint8_t>(SIZE * SIZE * 4)};
  std::uint8_t* px = icon.rgba.data();
  for (std::uint32_t y = 0; y < SIZE; ++y) {
    const float dy = static_cast<float>(y) + CENTRE_OFFSET;
    const float dy2 = dy * dy;
    for (std::uint32_t x = 0; x < SIZE; ++x, px += 4) {
      const float dx = static_cast<float>(x) + CENTRE_OFFSET;
      const float dx2 = dx * dx;
      const float d = std::sqrt(dx2 + dy2);
      const float outer = clamp_unit(OUTER_RADIUS - d);
      // With dot_filled the inner radius is 0, and since no pixel centre lies nearer than about
      // 0.71 to the icon centre, inner is 1 everywhere.
      const float inner = clamp_unit((d - inner_radius) + 0.5F);
      const float coverage = inner * outer;
      const float a = std::clamp(coverage * 255.0F, 0.0F, 255.0F);
      px[0] = RED;
      px[1] = GREEN;
      px[2] = BLUE;
      px[3] = static_cast<std::uint8_t>(a);
    }
  }
  return icon;
}

}  // namespace kivo
