#include "qt/page_text.h"

#include <QStringEncoder>

namespace kivo {

std::string page_text_utf8(const QString& text) {
  // Stateless: a high surrogate at the end is a half too, not the start of more text to come.
  QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  const QByteArray bytes = encoder.encode(text);
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace kivo
