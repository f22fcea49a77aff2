#pragma once

#include "base/image.h"

namespace kivo {

// The 32 x 32 image of icons/32x32.png, decoded when the client is built. Never modified: a
// changed icon (a call state, a badge) is always drawn into a new image.
extern const RgbaImage DEFAULT_WINDOW_ICON;

}  // namespace kivo
