/*
 * Writes account figures and instants in the current locale. Both date functions go through
 * localInstant, which returns an invalid QDateTime outside the datable range, so the callers
 * return an empty string.
 */
#include "app/account-ui/AccountFormat.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>
#include <limits>

namespace vexilo::accountui {
namespace {

/// Qt counts milliseconds in 64 bits: instants further out than that have no date.
constexpr std::int64_t kLatestDatable = std::numeric_limits<std::int64_t>::max() / 1000;

QDateTime localInstant(std::int64_t unixSeconds) {
    // Rejects second counts whose millisecond value would overflow 64 bits, in either direction.
    if (unixSeconds > kLatestDatable || unixSeconds < -kLatestDatable) {
        return {};
    }
    return QDateTime::fromSecsSinceEpoch(unixSeconds);
}

}  // namespace

QString groupedNumber(std::int64_t value) {
    return QLocale().toString(static_cast<qlonglong>(value));
}

QString minutesFigure(std::int64_t seconds) {
    // Rounds to tenths of a minute first. 90 seconds gives 15 tenths and shows "1.5". 120 seconds
    // gives 20 tenths, fmod is 0, and it shows "2" with no fraction digit.
    const double tenths = std::round(static_cast<double>(seconds) / 6.0);
    const double minutes = tenths / 10.0;
    return QLocale().toString(minutes, 'f', std::fmod(tenths, 10.0) == 0.0 ? 0 : 1);
}

QString shortDate(std::int64_t unixSeconds) {
    const QDateTime instant = localInstant(unixSeconds);
    return instant.isValid() ? QLocale().toString(instant.date(), QLocale::ShortFormat) : QString();
}

QString shortDateTime(std::int64_t unixSeconds) {
    const QDateTime instant = localInstant(unixSeconds);
    return instant.isValid() ? QLocale().toString(instant, QLocale::ShortFormat) : QString();
}

}  // namespace vexilo::accountui
