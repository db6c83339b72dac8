#pragma once
// A small GIF89a writer for the default banner: frames of one size sharing one
// 256-colour global table, an endless loop (the NETSCAPE2.0 extension), a
// delay per frame. The pixels are LZW-coded as the GIF89a format lays down
// (variable code width from 9 to 12 bits, a clear code when the table is full).
#include <QByteArray>
#include <QImage>
#include <QList>

#include <cstdint>
#include <vector>

namespace skingen {

struct GifFrame {
    QImage image;   // any format; all frames the same size
    int delay = 0;  // hundredths of a second
};

// The LZW data of one image: the codes packed least significant bit first,
// without the minimum-code-size byte and without sub-block framing.
QByteArray LzwEncode(const std::vector<std::uint8_t>& indices, int minCodeSize);

// The whole file. Empty when there are no frames or their sizes differ.
QByteArray EncodeGif(const QList<GifFrame>& frames);

}  // namespace skingen
