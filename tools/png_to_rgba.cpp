// Build-time tool: decodes a PNG into straight (not premultiplied) RGBA and writes it as a C++
// include file: `kWidth`, `kHeight` and the `kPixels` array, rows from the top.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s input.png output.inc\n", argv[0]);
    return 2;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, argv[1])) {
    std::fprintf(stderr, "%s: %s\n", argv[1], image.message);
    return 1;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], image.message);
    return 1;
  }
  std::ofstream out(argv[2], std::ios::trunc);
  out << "// Generated from " << argv[1] << "; do not edit.\n";
  out << "inline constexpr unsigned kWidth = " << image.width << ";\n";
  out << "inline constexpr unsigned kHeight = " << image.height << ";\n";
  out << "inline constexpr unsigned char kPixels[" << pixels.size() << "] = {";
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    out << (i % 16 == 0 ? "\n  " : " ") << static_cast<unsigned>(pixels[i]) << ",";
  }
  out << "\n};\n";
  return out.good() ? 0 : 1;
}
