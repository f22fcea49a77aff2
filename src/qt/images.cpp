#include "qt/images.h"

#include <QPixmap>

namespace kivo {

QImage to_qimage(const RgbaImage& image) {
  const size_t expected = size_t{image.width} * image.height * 4;
  if (image.width == 0 || image.height == 0 || image.rgba.size() != expected) return {};
  // Straight alpha, as RgbaImage holds it; copy() detaches from the caller's buffer.
  QImage view(image.rgba.data(), static_cast<int>(image.width), static_cast<int>(image.height),
              static_cast<qsizetype>(image.width) * 4, QImage::Format_RGBA8888);
  return view.copy();
}

QIcon to_qicon(const RgbaImage& image) {
  QImage converted = to_qimage(image);
  if (converted.isNull()) return {};
  return QIcon(QPixmap::fromImage(converted));
}

}  // namespace kivo
