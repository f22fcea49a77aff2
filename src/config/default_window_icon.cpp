/*
 * Copies the generated pixel table into the constant icon; the static_assert holds the table to
 * four bytes per pixel.
 */
#include "config/default_window_icon.h"

namespace kivo {
namespace {
#include "kivo/default_window_icon_pixels.inc"
static_assert(sizeof(kPixels) == std::size_t{kWidth} * kHeight * 4);
}  // namespace

const RgbaImage DEFAULT_WINDOW_ICON{kWidth, kHeight,
                                    std::vector<uint8_t>(std::begin(kPixels), std::end(kPixels))};

}  // namespace kivo
