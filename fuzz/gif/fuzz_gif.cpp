// Feeds arbitrary bytes to the banner's GIF decoder and composition, in a
// small window and a wide one, and runs the animation for a few frames (the
// scan wraps, so a file is visited more than once).
#include "content/GifAnimator.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    // Large logical screens mean a backing picture of up to 64 MiB filled on
    // every frame; composition is the same code at any size, so those files
    // exercise the decoder alone and the fuzzer keeps its pace.
    const bool largeScreen =
        size >= 10 && ((data[6] | (data[7] << 8)) > 512 || (data[8] | (data[9] << 8)) > 512);
    if (largeScreen) {
        vantrel::GifDecoder decoder;
        if (decoder.Load(bytes) == vantrel::GifLoadStatus::Ok)
            for (int frame = 0; frame < 8; ++frame)
                decoder.NextImage();
        return 0;
    }
    static const QSize windows[] = {{162, 60}, {60, 162}};
    for (const QSize window : windows) {
        vantrel::GifAnimator animator;
        animator.SetWindowSize(window);
        if (!animator.Load(bytes))
            continue;
        for (int frame = 0; frame < 8; ++frame)
            animator.ShowNextFrame();
        // A picture larger than the window is stretched to exactly the window.
        const QImage view = animator.View();
        if (!view.isNull() && animator.Scale() != 0 && view.size() != window)
            __builtin_trap();
    }
    return 0;
}
