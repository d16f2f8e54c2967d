/// \file
/// Tests of the frame codec shared by the bridge and the browser host.
#include <gtest/gtest.h>

#include "common/JsonFrame.h"

namespace vexilo::common::frame {
namespace {

// Builds depth opening brackets followed by as many closing ones, so nested(3) is "[[[]]]", three
// levels deep.
std::string nested(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

TEST(JsonFrameTest, LengthFieldIsLittleEndian) {
    // The bytes come out least significant first: 0x01020304 becomes 04 03 02 01.
    const auto field = lengthField(0x01020304U);
    EXPECT_EQ(std::string(field.data(), 4), std::string("\x04\x03\x02\x01", 4));
    EXPECT_EQ(decodeLength(field), 0x01020304U);
    // The largest 32-bit length survives the round trip.
    EXPECT_EQ(decodeLength(lengthField(0xFFFFFFFFU)), 0xFFFFFFFFU);
    // The body is prefixed with its byte length, here 2.
    EXPECT_EQ(frameOf("{}"), std::string("\x02\x00\x00\x00{}", 6));
}

TEST(JsonFrameTest, ParsesOnlyObjects) {
    EXPECT_EQ(parseObject(R"({"a":[1,{"b":"}"}]})"), (nlohmann::json{{"a", {1, {{"b", "}"}}}}}));
    // Each refused body is not an object, is cut short, has text after it, is empty, or holds a
    // byte that isn't UTF-8.
    for (const std::string body :
         {"[1]", "\"x\"", "3", "null", "{", "{} {}", "{\"a\":1}x", "", "{\"a\":\"\xff\"}"}) {
        EXPECT_FALSE(parseObject(body)) << body;
    }
}

TEST(JsonFrameTest, RefusesNestingDeeperThanTheLimit) {
    // The outer object adds one level, so this is exactly kMaximumNesting deep and is accepted;
    // one more bracket pair is refused.
    const std::string deepest = "{\"a\":" + nested(kMaximumNesting - 1) + "}";
    EXPECT_TRUE(parseObject(deepest));
    const std::string tooDeep = "{\"a\":" + nested(kMaximumNesting) + "}";
    EXPECT_FALSE(parseObject(tooDeep));
    // Brackets inside strings, escaped quotes included, are text and do not count.
    const std::string quoted = "{\"a\":\"\\\"" + nested(kMaximumNesting + 5) + "\"}";
    EXPECT_TRUE(parseObject(quoted));
}

TEST(JsonFrameTest, SerializesCompactlyAndRefusesInvalidText) {
    EXPECT_EQ(serialize(nlohmann::json{{"a", 1}, {"b", "文"}}), R"({"a":1,"b":"文"})");
    // A string holding a byte that isn't UTF-8 makes serialize give no value.
    EXPECT_FALSE(serialize(nlohmann::json{{"a", std::string("\xff")}}));
}

}  // namespace
}  // namespace vexilo::common::frame
