/*
 * Reduces a picture to Format_Indexed8 with at most 256 colours. ToIndexed8 counts the pixels of
 * each opaque colour, sorts the distinct colours, and builds a palette directly when there are at
 * most 256 of them. Otherwise it repeatedly splits Box ranges of the shared entry vector at a
 * pixel-weighted median. Each box is a [begin, end) range of that vector, and a split reorders
 * entries only inside its own box, so the boxes stay disjoint and together cover every entry. Each
 * palette colour is the weighted mean of one box. Finally each distinct colour is mapped once to
 * its nearest palette entry, and the pixels are written through that map.
 */
#include "Quantize.h"

#include <QHash>
#include <QVector>

#include <algorithm>
#include <array>
#include <limits>

namespace skingen {
namespace {

// One distinct colour with its alpha byte forced to 0xFF, and the number of pixels of that colour.
struct Entry {
    QRgb rgb;
    int count;
};

struct Box {
    int begin;  // range in the entry list
    int end;
    // Returns the channel (0 red, 1 green, 2 blue) whose max − min spread is largest and stores
    // that spread in *range. Ties go to the lower channel, because only a strictly larger spread
    // replaces best.
    int Channel(const std::vector<Entry>& e, int* range) const
    {
        int lo[3] = {255, 255, 255};
        int hi[3] = {0, 0, 0};
        for (int i = begin; i < end; ++i) {
            const int c[3] = {qRed(e[i].rgb), qGreen(e[i].rgb), qBlue(e[i].rgb)};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], c[k]);
                hi[k] = std::max(hi[k], c[k]);
            }
        }
        int best = 0;
        for (int k = 1; k < 3; ++k)
            if (hi[k] - lo[k] > hi[best] - lo[best])
                best = k;
        *range = hi[best] - lo[best];
        return best;
    }
};

// Uses the same channel numbering as Box::Channel, so the sort below orders the box by the channel
// Channel picked.
int ChannelOf(QRgb c, int k)
{
    return k == 0 ? qRed(c) : k == 1 ? qGreen(c) : qBlue(c);
}

}  // namespace

QImage ToIndexed8(const QImage& source)
{
    // After this conversion every scan line is an array of 32-bit QRgb values.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> histogram;
    // The alpha byte is forced to 0xFF here, and the mapping loop at the end does the same, so its
    // lookups always find these keys.
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            ++histogram[line[x] | 0xFF000000u];
    }
    std::vector<Entry> entries;
    entries.reserve(histogram.size());
    for (auto it = histogram.cbegin(); it != histogram.cend(); ++it)
        entries.push_back({it.key(), it.value()});
    // A fixed order, so the same drawing always gives the same file.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.rgb < b.rgb; });

    QVector<QRgb> palette;
    // At most 256 colours: each is its own palette entry, and the nearest-colour search below
    // finds it at distance 0.
    if (entries.size() <= 256) {
        for (const Entry& e : entries)
            palette.push_back(e.rgb);
    } else {
        // A single box holds every entry. The loop stops at 256 boxes. With more than 256 entries
        // and fewer than 256 boxes, some box always has two or more entries, so a pick exists.
        std::vector<Box> boxes{{0, static_cast<int>(entries.size())}};
        while (boxes.size() < 256) {
            // Split the box with the widest weighted spread.
            int pick = -1;
            long long bestScore = -1;
            for (int i = 0; i < static_cast<int>(boxes.size()); ++i) {
                if (boxes[i].end - boxes[i].begin < 2)
                    continue;
                int range = 0;
                boxes[i].Channel(entries, &range);
                long long weight = 0;
                for (int j = boxes[i].begin; j < boxes[i].end; ++j)
                    weight += entries[j].count;
                // Spread squared, scaled by population in steps of 64 pixels. A range of 100 with
                // 130 pixels scores 10000 × 3 = 30000, while a range of 40 with 10000 pixels
                // scores 1600 × 157 = 251200 and is split first. On equal scores the earlier box
                // wins.
                const long long score = static_cast<long long>(range) * range * (1 + weight / 64);
                if (score > bestScore) {
                    bestScore = score;
                    pick = i;
                }
            }
            if (pick < 0)
                break;
            Box b = boxes[pick];
            int range = 0;
            const int k = b.Channel(entries, &range);
            // Only this box's slice is reordered, so the other boxes' ranges stay valid.
            std::sort(entries.begin() + b.begin, entries.begin() + b.end,
                      [k](const Entry& l, const Entry& r) { return ChannelOf(l.rgb, k) < ChannelOf(r.rgb, k); });
            long long total = 0;
            for (int j = b.begin; j < b.end; ++j)
                total += entries[j].count;
            long long acc = 0;
            // The cut is the first index where the running weight reaches half the total, kept
            // between begin + 1 and end − 1 so neither half is empty. Counts 1, 1, 10 (total 12)
            // give a cut after the second entry: halves {1, 1} and {10}.
            int cut = b.begin + 1;
            for (int j = b.begin; j < b.end - 1; ++j) {
                acc += entries[j].count;
                cut = j + 1;
                if (acc * 2 >= total)
                    break;
            }
            // The first half replaces the box in place, and the second is appended.
            boxes[pick] = {b.begin, cut};
            boxes.push_back({cut, b.end});
        }
        // Each box becomes its count-weighted mean colour, rounded by adding n/2. Example: red
        // values 10 (1 pixel) and 20 (3 pixels) give (70 + 2) / 4 = 18. n is never 0, because no
        // box is empty.
        for (const Box& b : boxes) {
            long long r = 0, g = 0, bl = 0, n = 0;
            for (int j = b.begin; j < b.end; ++j) {
                r += static_cast<long long>(qRed(entries[j].rgb)) * entries[j].count;
                g += static_cast<long long>(qGreen(entries[j].rgb)) * entries[j].count;
                bl += static_cast<long long>(qBlue(entries[j].rgb)) * entries[j].count;
                n += entries[j].count;
            }
            palette.push_back(qRgb(static_cast<int>((r + n / 2) / n), static_cast<int>((g + n / 2) / n),
                                   static_cast<int>((bl + n / 2) / n)));
        }
    }

    // Nearest entries are found once per distinct colour rather than once per pixel.
    QHash<QRgb, int> index;
    for (const Entry& e : entries) {
        int best = 0;
        int bestDistance = std::numeric_limits<int>::max();
        for (int i = 0; i < palette.size(); ++i) {
            const int dr = qRed(e.rgb) - qRed(palette[i]);
            const int dg = qGreen(e.rgb) - qGreen(palette[i]);
            const int db = qBlue(e.rgb) - qBlue(palette[i]);
            // The weights 3, 4 and 2 make green differences count most and blue least. On equal
            // distances the lower palette index is kept.
            const int d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        index.insert(e.rgb, best);
    }
    // At most 256 palette entries here, so each index fits in one byte of the Indexed8 picture.
    QImage out(image.size(), QImage::Format_Indexed8);
    out.setColorTable(palette);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        uchar* dst = out.scanLine(y);
        for (int x = 0; x < image.width(); ++x)
            dst[x] = static_cast<uchar>(index.value(line[x] | 0xFF000000u));
    }
    return out;
}

}  // namespace skingen
