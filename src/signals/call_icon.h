#pragma once

#include "base/image.h"

namespace kivo {

// The 64 × 64 call-state icon: a green (61, 220, 95) disc of radius 28.5 centred at (31.5, 31.5)
// with a soft one-pixel edge, and when `dot_filled` is false a hole of radius 19 cut from it.
RgbaImage draw_call_icon(bool dot_filled);

}  // namespace kivo
