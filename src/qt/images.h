#pragma once

#include <QIcon>
#include <QImage>

#include "base/image.h"

namespace kivo {

// A deep copy of the image; a null image when its byte count does not match its size.
QImage to_qimage(const RgbaImage& image);
QIcon to_qicon(const RgbaImage& image);

}  // namespace kivo
