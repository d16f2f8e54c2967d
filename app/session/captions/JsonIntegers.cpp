/*
 * Reads a JSON value as a 64-bit whole number of either signedness, giving nullopt when it does
 * not fit. Each function checks the three number kinds nlohmann::json tells apart, unsigned first,
 * then signed, then floating. A float is truncated toward zero and range-checked before the cast.
 * Text, booleans, null and every other kind give nullopt.
 */
#include "app/session/captions/JsonIntegers.h"

#include <cmath>
#include <limits>

namespace vexilo::session {

namespace {

// 2^64 and 2^63 are exact doubles; a truncated value must lie below them.
constexpr double kUnsignedLimit = 18446744073709551616.0;
// The upper bounds are exclusive, but -kSignedLimit is itself the lowest int64 value, so the
// signed check below includes it.
constexpr double kSignedLimit = 9223372036854775808.0;

}  // namespace

std::optional<std::uint64_t> unsignedInteger(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>();
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        // The unsigned case is checked first, so only a value stored as signed reaches here; any
        // negative number, e.g. -3, has no unsigned reading.
        return number < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(number));
    }
    if (value.is_number_float()) {
        const double truncated = std::trunc(value.get<double>());
        // Written as a negated test so that a NaN, which fails every comparison, is rejected too;
        // 1e19 passes and 1e20 fails, and -0.5 truncates to -0.0, which passes as 0.
        if (!(truncated >= 0.0 && truncated < kUnsignedLimit)) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(truncated);
    }
    return std::nullopt;
}

std::optional<std::int64_t> signedInteger(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // A stored unsigned value above INT64_MAX, such as 2^64 − 1, has no signed reading.
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double truncated = std::trunc(value.get<double>());
        if (!(truncated >= -kSignedLimit && truncated < kSignedLimit)) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(truncated);
    }
    return std::nullopt;
}

}  // namespace vexilo::session
