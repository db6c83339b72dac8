// Feeds arbitrary bytes to the banner's GIF decoder and composition, in a
// small window and a wide one, and runs the animation for a few frames (the
// scan wraps, so a file is visited more than once).
#include "content/GifAnimator.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QSize windows[] = {{162, 60}, {7, 300}};
    for (const QSize window : windows) {
        vantrel::GifAnimator animator;
        animator.SetWindowSize(window);
        if (!animator.Load({data, size}))
            continue;
        for (int frame = 0; frame < 8; ++frame)
            animator.ShowNextFrame();
        const QImage view = animator.View();
        if (!view.isNull() && view.size() != window && animator.Scale() != 0)
            __builtin_trap();
    }
    return 0;
}
