/*
 * Tests that errorName gives an errno's symbol, and "errno N" for a value it does not know.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "vexilo/platform/ErrorText.h"

using vexilo::platform::errorName;

TEST(ErrorText, NamesErrnoValuesByTheirSymbols) {
    EXPECT_EQ(errorName(EINVAL), "EINVAL");
    EXPECT_EQ(errorName(EPROTO), "EPROTO");
    EXPECT_EQ(errorName(9999), "errno 9999");
}
