#pragma once

#include <cstdint>
#include <vector>

namespace kivo {

// An image as the tray and the windows take it: straight (not premultiplied) RGBA, four bytes a
// pixel, rows from the top, each row from the left.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes

  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

}  // namespace kivo
