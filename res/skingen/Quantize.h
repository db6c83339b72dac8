#pragma once
// Reduces a picture to an 8-bit palette picture: exact when it has at most 256
// colours, otherwise by median cut (boxes of the colour cube split at the
// weighted median of their widest channel) and nearest-colour mapping.
#include <QImage>

namespace skingen {

QImage ToIndexed8(const QImage& image);

}  // namespace skingen
