/*
 * Formats a count for a fixed-width field by trying shorter forms until one fits: fewer decimals
 * first, then each larger unit in turn.
 */
#include "skin/FieldText.h"

namespace vantrel::skin {

QString FieldTextAt(std::uint64_t value, const FieldUnits& units, int unit, int decimals, const QLocale& locale)
{
    // The base unit is already `step` of the counted units (bits or bytes).
    double divisor = static_cast<double>(units.step);
    // For example, kRateUnits at unit 1 divides by 1024 × 1024 = 1,048,576, so 1,500,000 with two
    // decimals gives "1.43 Mb".
    for (int i = 0; i < unit; ++i)
        divisor *= static_cast<double>(units.step);
    QString text = locale.toString(static_cast<double>(value) / divisor, 'f', decimals);
    if (unit > 0 || units.baseNamed)
        text += QLatin1Char(' ') + QLatin1String(units.names[static_cast<std::size_t>(unit)]);
    return text;
}

QString FitFieldText(std::uint64_t value, const FieldUnits& units, qreal width, const QFontMetricsF& metrics,
                     const QLocale& locale)
{
    QString text;
    for (int unit = 0; unit < static_cast<int>(units.names.size()); ++unit) {
        // At each unit, two, one and then no decimals are tried before moving up. When nothing
        // fits, the loops end on the largest unit with no decimals.
        for (int decimals = 2; decimals >= 0; --decimals) {
            text = FieldTextAt(value, units, unit, decimals, locale);
            if (metrics.horizontalAdvance(text) <= width)
                return text;
        }
    }
    return text;
}

}  // namespace vantrel::skin
