/*
 * Checks both readers against one table of JSON values, each row giving the expected unsigned and
 * signed result, or nullopt where the value must not count.
 */
#include <gtest/gtest.h>

#include <limits>

#include "app/session/captions/JsonIntegers.h"

namespace vexilo::session {
namespace {

using nlohmann::json;

TEST(JsonIntegersTest, NumbersCountOnlyWhenTheyFit) {
    const auto largest = std::numeric_limits<std::uint64_t>::max();
    const auto signedLargest = std::numeric_limits<std::int64_t>::max();
    const auto signedLowest = std::numeric_limits<std::int64_t>::min();
    struct Case {
        json value;
        std::optional<std::uint64_t> asUnsigned;
        std::optional<std::int64_t> asSigned;
    };
    // Rows sit on the edges: uint64 max fits only unsigned, int64 max fits both, int64 min fits
    // only signed, and 1e19 lies above the int64 range but below 2^64. Fractions truncate toward
    // zero, so -2.9 gives -2. NaN, text, a boolean and null count as neither.
    const std::vector<Case> cases = {
        {json(7), 7U, 7},
        {json(-3), std::nullopt, -3},
        {json(largest), largest, std::nullopt},
        {json(static_cast<std::uint64_t>(signedLargest)), static_cast<std::uint64_t>(signedLargest),
         signedLargest},
        {json(signedLowest), std::nullopt, signedLowest},
        {json(2.9), 2U, 2},
        {json(-2.9), std::nullopt, -2},
        {json(-0.5), 0U, 0},
        {json(1e19), 10000000000000000000ULL, std::nullopt},
        {json(1e20), std::nullopt, std::nullopt},
        {json(-1e19), std::nullopt, std::nullopt},
        {json(std::numeric_limits<double>::quiet_NaN()), std::nullopt, std::nullopt},
        {json("5"), std::nullopt, std::nullopt},
        {json(true), std::nullopt, std::nullopt},
        {json(nullptr), std::nullopt, std::nullopt},
    };
    for (const Case& test : cases) {
        // Names the failing row by its JSON text, since the table has no case names.
        SCOPED_TRACE(test.value.dump());
        EXPECT_EQ(unsignedInteger(test.value), test.asUnsigned);
        EXPECT_EQ(signedInteger(test.value), test.asSigned);
    }
}

}  // namespace
}  // namespace vexilo::session
