#pragma once
// A figure that fits its panel field. The fields are fixed rectangles of the
// skin (55 to 66 pixels at scale 1); a figure too wide for its field used to
// be cut at the end, which dropped whole-number digits and the unit ("977,942.9…"
// for about 1 Gbit/s). Here the figure gives up precision instead: first its
// decimals, then it moves to the next larger unit, named in the text, so every
// digit shown is a true one. The exact count is in the field's tooltip.
#include <QFontMetricsF>
#include <QLocale>
#include <QString>

#include <array>
#include <cstdint>

namespace vantrel::skin {

// The units a field may show: the base unit (what the field shows today) and
// each larger one, every unit `step` times the one before.
struct FieldUnits {
    std::uint64_t step;                // 1000 or 1024
    std::array<const char*, 6> names;  // the base unit, then the five larger ones
    // Whether the base unit's name is printed. A field whose unit is part of
    // the skin's picture ("kBytes sent") shows the bare number in the base
    // unit, and names every larger unit in the text, since the picture says
    // kBytes.
    bool baseNamed;
};

// Rate and speed-test fields. Their "kb" is 1024 bits per second (bits per
// second / 1024, as the fields have always divided), so "Mb" is 1024 kb and so
// on. The names stay the fields' own short ones.
inline constexpr FieldUnits kRateUnits{1024, {"kb", "Mb", "Gb", "Tb", "Pb", "Eb"}, true};
// The dial-up connect speed: "Kb" is 1000 bits per second, the field's
// divisor, so "Mb" there is 1,000,000 bits per second.
inline constexpr FieldUnits kConnectSpeedUnits{1000, {"Kb", "Mb", "Gb", "Tb", "Pb", "Eb"}, true};
// The kBytes sent and received since start: 1024 bytes (the skin's picture
// says "kBytes"); MB is 1024 kBytes, GB 1024 MB and so on. 2^64 bytes are 16
// EB, so every 64-bit count has a short form.
inline constexpr FieldUnits kKiloByteUnits{1024, {"kBytes", "MB", "GB", "TB", "PB", "EB"}, false};

// The text of `value` (bits per second or bytes: the base unit times `step`)
// that fits `width` pixels as `metrics` measure it: with two decimals in the
// base unit when that fits (FormatKilo's text), else one decimal, then none;
// else the same in the next larger unit, and so on up. When nothing fits (a
// field narrower than "16 EB"), the last and shortest form. The locale gives
// the separators.
QString FitFieldText(std::uint64_t value, const FieldUnits& units, qreal width, const QFontMetricsF& metrics,
                     const QLocale& locale = QLocale());

// One form of `value`: `unit` steps above the base unit (0: the base) with
// `decimals` decimals, and the unit's name unless it is the unnamed base.
QString FieldTextAt(std::uint64_t value, const FieldUnits& units, int unit, int decimals,
                    const QLocale& locale = QLocale());

}  // namespace vantrel::skin
