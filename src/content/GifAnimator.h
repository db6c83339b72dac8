#pragma once
// Composition of a GIF's frames onto the backing picture that the banner paints.
// No widgets: CGifWnd drives it from its timer and paints View(), and
// `vantrelctl gif-frames` writes the same pictures to files.
#include "content/GifDecoder.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <span>

namespace vantrel {

// The backing picture is refused beyond this many pixels (that of a
// kGifMaxDimension square, 64 MiB at 4 bytes a pixel): a tall, narrow logical
// screen in a wide window would otherwise ask for far more.
inline constexpr long long kGifMaxBackingPixels =
    static_cast<long long>(kGifMaxDimension) * kGifMaxDimension;

class GifAnimator {
public:
    // The window's client size; nothing is recomputed until the next load.
    void SetWindowSize(QSize size) { windowSize_ = size; }
    QSize WindowSize() const { return windowSize_; }

    // Loads a file and composes its first frame. False when no picture was set
    // up: with fewer than 13 bytes, or a logical screen or backing picture
    // beyond the limits, the old backing picture stays; with a wrong signature
    // or a short global colour table a new, black backing picture replaces it
    // with no frame composed in it.
    bool Load(std::span<const std::uint8_t> file);

    // Frees the file and the frame picture (the backing picture stays).
    void Free();

    // Scans for the next image and composes it. After Load() has shown the first.
    void ShowNextFrame();

    // Delay before the next frame in milliseconds; 0 when no timer should run.
    int NextFrameInterval() const { return hasData_ ? decoder_.Delay() * 10 : 0; }

    const QImage& Backing() const { return backing_; }
    float Scale() const { return scale_; }  // 0: painted 1:1
    bool Composed() const { return composed_; }
    const QImage& FramePicture() const { return frame_; }
    const GifDecoder& Decoder() const { return decoder_; }

    // What the window shows: the backing picture 1:1 when the scale is 0,
    // otherwise stretched (nearest neighbour) from the backing size to the
    // window size.
    QImage View() const;

    // The backing size and scale for a logical screen in a window, in single
    // precision. An empty size when a window dimension is 0.
    static QSize BackingSize(QSize window, QSize screen, float* scale);

private:
    void Compose();

    GifDecoder decoder_;
    QSize windowSize_{162, 60};
    QImage backing_;
    QImage frame_;
    float scale_ = 0;
    bool composed_ = false;
    bool hasData_ = false;
};

}  // namespace vantrel
