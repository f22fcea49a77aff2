#pragma once

#include "base/image.h"

namespace kivo {

// A copy of `icon` with a red (255, 59, 31) unread dot in its bottom-right corner, set off from
// the icon by a transparent ring. The dot's radius and the ring's width scale with the icon's
// smaller side. An empty icon comes back unchanged.
RgbaImage draw_unread_badge(const RgbaImage& icon);

}  // namespace kivo
