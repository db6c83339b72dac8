#include "content/GifAnimator.h"

#include <cmath>

namespace vantrel {

QSize GifAnimator::BackingSize(QSize window, QSize screen, float* scale)
{
    const int w = window.width();
    const int h = window.height();
    const int W = screen.width();
    const int H = screen.height();
    *scale = 0;
    if (w <= 0 || h <= 0)
        return {};
    if (W > w || H > h) {
        // Larger than the window: shrink to fit with the aspect ratio kept.
        // The backing picture has the window's proportions and holds the whole
        // screen; it is stretched to the window when painted.
        const float hr = static_cast<float>(h) / static_cast<float>(H);
        const float wr = static_cast<float>(w) / static_cast<float>(W);
        *scale = hr < wr ? hr : wr;
        const float bw = hr > wr ? static_cast<float>(W) : static_cast<float>(w) / hr;
        const float bh = hr > wr ? static_cast<float>(h) / wr : static_cast<float>(H);
        if (!std::isfinite(bw) || !std::isfinite(bh) || bw > kGifMaxBackingPixels ||
            bh > kGifMaxBackingPixels)
            return {};
        return {static_cast<int>(bw), static_cast<int>(bh)};
    }
    return window;
}

void GifAnimator::Free()
{
    decoder_.Reset();
    frame_ = QImage();
    hasData_ = false;
}

bool GifAnimator::Load(std::span<const std::uint8_t> file)
{
    Free();
    const GifLoadStatus status = decoder_.Load(file);
    if (status == GifLoadStatus::ShortHeader || status == GifLoadStatus::ScreenTooLarge)
        return false;

    float scale = 0;
    const QSize size =
        BackingSize(windowSize_, {decoder_.ScreenWidth(), decoder_.ScreenHeight()}, &scale);
    if (size.isEmpty() ||
        static_cast<long long>(size.width()) * size.height() > kGifMaxBackingPixels) {
        decoder_.Reset();
        return false;
    }
    backing_ = QImage(size, QImage::Format_RGB32);
    if (backing_.isNull()) {
        decoder_.Reset();
        return false;
    }
    backing_.fill(Qt::black);
    scale_ = scale;
    composed_ = false;

    if (status != GifLoadStatus::Ok)
        return false;
    hasData_ = true;
    ShowNextFrame();
    return true;
}

void GifAnimator::ShowNextFrame()
{
    if (!hasData_)
        return;
    frame_ = decoder_.NextImage();
    Compose();
}

void GifAnimator::Compose()
{
    if (backing_.isNull())
        return;
    if (!(decoder_.Disposal() == 1 && composed_)) {
        backing_.fill(decoder_.BackgroundColour());
        composed_ = true;
    }
    if (frame_.isNull())
        return;
    const GifImageDescriptor& d = decoder_.Descriptor();
    // Centred in the backing picture; C++ division truncates toward zero.
    const int x0 = (backing_.width() - decoder_.ScreenWidth()) / 2 + d.left;
    const int y0 = (backing_.height() - decoder_.ScreenHeight()) / 2 + d.top;
    // The frame's table made opaque, with an entry for every byte value (a
    // table may be shorter than an index in the picture: such pixels are black).
    QRgb table[256];
    {
        const QList<QRgb> colours = frame_.colorTable();
        for (int i = 0; i < 256; ++i)
            table[i] = (i < colours.size() ? colours[i] : 0) | 0xFF000000;
    }
    const bool keyed = decoder_.Transparent();
    // Colour-keyed: every pixel whose colour equals the transparent colour is
    // left out, whatever its index.
    const QRgb key = decoder_.TransparentColour() & 0xFFFFFF;

    const int xStart = std::max(0, -x0);
    const int xEnd = std::min(frame_.width(), backing_.width() - x0);
    const int yStart = std::max(0, -y0);
    const int yEnd = std::min(frame_.height(), backing_.height() - y0);
    for (int y = yStart; y < yEnd; ++y) {
        const uchar* src = frame_.constScanLine(y);
        auto* dst = reinterpret_cast<QRgb*>(backing_.scanLine(y0 + y)) + x0;
        if (!keyed) {
            for (int x = xStart; x < xEnd; ++x)
                dst[x] = table[src[x]];
            continue;
        }
        for (int x = xStart; x < xEnd; ++x) {
            const QRgb c = table[src[x]];
            if ((c & 0xFFFFFF) != key)
                dst[x] = c;
        }
    }
}

QImage GifAnimator::View() const
{
    if (backing_.isNull() || scale_ == 0 || windowSize_.isEmpty())
        return backing_;
    return backing_.scaled(windowSize_, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

}  // namespace vantrel
