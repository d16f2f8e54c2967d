/// \file
/// How the account screens write figures and instants: in the current locale (QLocale()), local time.
#pragma once

#include <QString>
#include <cstdint>

namespace vexilo::accountui {

/// The whole number with the locale's grouping separators.
QString groupedNumber(std::int64_t value);
/// Seconds as minutes with at most one fraction digit, none when the rounded value is whole.
QString minutesFigure(std::int64_t seconds);
/// The local date of a Unix instant in the locale's short date format; empty when it cannot be dated.
QString shortDate(std::int64_t unixSeconds);
/// The local date and time of a Unix instant in the locale's short format; empty when it cannot be dated.
QString shortDateTime(std::int64_t unixSeconds);

}  // namespace vexilo::accountui
