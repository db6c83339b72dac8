// Decoding every frame of a multi-frame banner: ours decoding alone (the same
// work as giflib's DGifSlurp: every frame's indices) and ours decoding and
// composing onto the backing picture (as the banner does on each loop),
// beside giflib on the same bytes in the same run.
#include "GifFixtures.h"
#include "content/GifAnimator.h"

#include <gif_lib.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <tuple>

namespace {

using namespace giffix;

// A banner of `frames` frames of w x h: 64 colours in short runs, like
// anti-aliased text and gradients, some frames interlaced.
const Bytes& Banner(int w, int h, int frames)
{
    static std::map<std::tuple<int, int, int>, Bytes> cache;
    Bytes& b = cache[{w, h, frames}];
    if (b.empty()) {
        Picture p{w, h, 0, Palette(64, 5), {}, true};
        for (int i = 0; i < frames; ++i) {
            Frame f;
            f.width = w;
            f.height = h;
            f.pixels = Noise(w * h, 64, 100 + i, 12);
            f.gce = true;
            f.delay = 10;
            f.interlaced = i % 4 == 3;
            p.frames.push_back(f);
        }
        b = EncodeWithGiflib(p);
    }
    return b;
}

struct Reader {
    const Bytes* bytes;
    std::size_t at;
};

int Read(GifFileType* gif, GifByteType* data, int length)
{
    auto* in = static_cast<Reader*>(gif->UserData);
    const std::size_t n = std::min<std::size_t>(length, in->bytes->size() - in->at);
    std::memcpy(data, in->bytes->data() + in->at, n);
    in->at += n;
    return static_cast<int>(n);
}

void Ours(benchmark::State& state)
{
    const int w = state.range(0), h = state.range(1), frames = state.range(2);
    const Bytes& file = Banner(w, h, frames);
    for (auto _ : state) {
        vantrel::GifAnimator animator;
        animator.SetWindowSize({162, 60});
        if (!animator.Load({file.data(), file.size()})) {
            state.SkipWithError("load failed");
            break;
        }
        for (int i = 1; i < frames; ++i)
            animator.ShowNextFrame();
        benchmark::DoNotOptimize(animator.Backing().constBits());
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}

void OursDecode(benchmark::State& state)
{
    const int w = state.range(0), h = state.range(1), frames = state.range(2);
    const Bytes& file = Banner(w, h, frames);
    for (auto _ : state) {
        vantrel::GifDecoder decoder;
        if (decoder.Load({file.data(), file.size()}) != vantrel::GifLoadStatus::Ok) {
            state.SkipWithError("load failed");
            break;
        }
        for (int i = 0; i < frames; ++i) {
            const QImage frame = decoder.NextImage();
            if (frame.isNull()) {
                state.SkipWithError("decode failed");
                break;
            }
            benchmark::DoNotOptimize(frame.constBits());
        }
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}

void Giflib(benchmark::State& state)
{
    const int w = state.range(0), h = state.range(1), frames = state.range(2);
    const Bytes& file = Banner(w, h, frames);
    for (auto _ : state) {
        Reader reader{&file, 0};
        int error = 0;
        GifFileType* gif = DGifOpen(&reader, Read, &error);
        if (!gif || DGifSlurp(gif) != GIF_OK || gif->ImageCount != frames) {
            state.SkipWithError("giflib failed");
            if (gif)
                DGifCloseFile(gif, &error);
            break;
        }
        benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
        DGifCloseFile(gif, &error);
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}

}  // namespace

// The banner area, and a picture twice its size that is shrunk to fit.
BENCHMARK(OursDecode)->Args({162, 60, 12})->Args({324, 120, 12});
BENCHMARK(Ours)->Args({162, 60, 12})->Args({324, 120, 12});
BENCHMARK(Giflib)->Args({162, 60, 12})->Args({324, 120, 12});

BENCHMARK_MAIN();
