/*
 * Pins down the typed member readers: each one returns a value only when the member exists and
 * holds exactly the asked type and range, and otherwise returns nullopt or nullptr. The integer
 * readers take only integer-typed values that fit, never clamping and never converting floats.
 * numberMember takes any finite number as a double. RecordReader reads required members, returns
 * zero on a problem, and records a message made of the record name, the member and the reason.
 * Checks run both on a json value and on the object reference it holds.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "common/Json.h"

using nlohmann::json;
using namespace vexilo::common;

namespace {

// These are the bounds of the 64-bit types, used as boundary cases below.
constexpr auto kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr auto kUint64Max = std::numeric_limits<std::uint64_t>::max();

}  // namespace

TEST(JsonMembers, NumbersReadOnlyWhenTheyFitAndAreNeverClamped) {
    const struct {
        std::string text;  // the member "n" as it arrives
        // nullopt means integerMember must refuse the text; unsignedNumber holds the same meaning
        // for unsignedMember.
        std::optional<std::int64_t> integer;
        // For example, 9223372036854775808 is one past the int64 maximum, so only the unsigned
        // reader takes it.
        std::optional<std::uint64_t> unsignedNumber;
    } cases[] = {
        {"0", 0, 0U},
        {"42", 42, 42U},
        {"-1", -1, std::nullopt},
        {"9223372036854775807", kInt64Max, static_cast<std::uint64_t>(kInt64Max)},
        {"9223372036854775808", std::nullopt, static_cast<std::uint64_t>(kInt64Max) + 1},
        {"18446744073709551615", std::nullopt, kUint64Max},
        {"-9223372036854775808", kInt64Min, std::nullopt},
        {"18446744073709551616", std::nullopt, std::nullopt},  // beyond 64 bits: parsed as a float
        {"1.0", std::nullopt, std::nullopt},
        {"2.5", std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt},
        {"\"7\"", std::nullopt, std::nullopt},
        {"true", std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt},
        {"[1]", std::nullopt, std::nullopt},
    };
    for (const auto& entry : cases) {
        // Each text is parsed as member n of an object, so "1.0" arrives as a float-typed value
        // and both integer readers refuse it.
        const json object = json::parse("{\"n\":" + entry.text + "}");
        EXPECT_EQ(integerMember(object, "n"), entry.integer) << entry.text;
        EXPECT_EQ(unsignedMember(object, "n"), entry.unsignedNumber) << entry.text;
        // The same checks run through the JsonObject overloads, so both entry points must agree.
        EXPECT_EQ(integerMember(object.get_ref<const JsonObject&>(), "n"), entry.integer) << entry.text;
        EXPECT_EQ(unsignedMember(object.get_ref<const JsonObject&>(), "n"), entry.unsignedNumber)
            << entry.text;
    }
}

TEST(JsonMembers, AnyFiniteNumberReadsAsADouble) {
    const struct {
        std::string text;  // the member "n" as it arrives
        // nullopt marks the values that are not numbers at all.
        std::optional<double> number;
    } cases[] = {
        {"0", 0.0},
        {"-2.5", -2.5},
        {"1700000000.25", 1700000000.25},
        {"1e308", 1e308},
        {"-1.7976931348623157e308", -std::numeric_limits<double>::max()},
        {"1e-400", 0.0},  // below the smallest double: rounds to zero, as any fraction rounds
        {"18446744073709551615", 18446744073709551615.0},
        {"-9223372036854775808", -9223372036854775808.0},
        {"\"7\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const auto& entry : cases) {
        const json object = json::parse("{\"n\":" + entry.text + "}");
        EXPECT_EQ(numberMember(object, "n"), entry.number) << entry.text;
        // Read as a required number, the member must fail exactly when numberMember gives nullopt.
        RecordReader read(object, "Record");
        const double number = read.number("n");
        EXPECT_EQ(read.failed(), !entry.number) << entry.text;
        // value_or(0) matches the zero the reader returns when it fails.
        EXPECT_EQ(number, entry.number.value_or(0)) << entry.text;
    }
}

TEST(JsonMembers, NumbersBeyondTheDoubleRangeAreRefused) {
    // Parsed text cannot hold them: the parser refuses the text whole.
    EXPECT_TRUE(json::parse(R"({"n":1e400})", nullptr, false).is_discarded());
    // Infinities and NaN can only get into a json when code builds it, which is what this loop
    // does.
    constexpr auto kInfinity = std::numeric_limits<double>::infinity();
    for (const double number : {kInfinity, -kInfinity, std::numeric_limits<double>::quiet_NaN()}) {
        const json object = {{"n", number}};
        EXPECT_EQ(numberMember(object, "n"), std::nullopt) << number;
        RecordReader read(object, "Record");
        EXPECT_EQ(read.number("n"), 0.0) << number;
        ASSERT_TRUE(read.failed()) << number;
        // The message gives the record and the member before the reason, and it is the same for
        // all three values.
        EXPECT_EQ(read.error(), "Record.n: not finite");
    }
}

TEST(JsonMembers, ARecordNumberIsRequired) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {R"({})", "Record.n: missing"},
        {R"({"n":null})", "Record.n: missing"},
        {R"({"n":"1"})", "Record.n: not a number"},
        {R"({"n":[1]})", "Record.n: not a number"},
        {R"([1])", "Record: not an object"},
    };
    // Both a missing member and an explicit null count as missing. A value of another type is not
    // a number. A record that isn't an object fails with no member named.
    for (const auto& entry : cases) {
        const json object = json::parse(entry.text);
        RecordReader read(object, "Record");
        EXPECT_EQ(read.number("n"), 0.0) << entry.text;
        ASSERT_TRUE(read.failed()) << entry.text;
        EXPECT_EQ(read.error(), entry.error) << entry.text;
    }
}

TEST(JsonMembers, SignedValuesBuiltInCodeReadAsUnsignedWhenNotNegative) {
    // Values built in code like 5 and -5 are stored as signed integers, unlike parsed non-negative
    // numbers; the unsigned reader still takes the non-negative ones.
    const json object = {{"zero", std::int64_t{0}}, {"five", 5}, {"negative", -5}};
    EXPECT_EQ(unsignedMember(object, "zero"), 0U);
    EXPECT_EQ(unsignedMember(object, "five"), 5U);
    EXPECT_EQ(unsignedMember(object, "negative"), std::nullopt);
}

TEST(JsonMembers, EachReaderTakesOnlyItsOwnType) {
    // There is one member of each JSON type, plus null and an empty string; the loop asks every
    // reader for every key.
    const json object = json::parse(R"({"text":"a","number":1,"flag":false,"object":{"k":1},"array":[1],
                                        "null":null,"empty":""})");
    EXPECT_EQ(stringMember(object, "text"), "a");
    // An empty string is still a string and is returned.
    EXPECT_EQ(stringMember(object, "empty"), "");
    EXPECT_EQ(numberMember(object, "number"), 1.0);
    EXPECT_EQ(booleanMember(object, "flag"), false);
    ASSERT_NE(objectMember(object, "object"), nullptr);
    EXPECT_EQ(*objectMember(object, "object"), json({{"k", 1}}));
    ASSERT_NE(arrayMember(object, "array"), nullptr);
    EXPECT_EQ(*arrayMember(object, "array"), json::array({1}));

    for (const char* key : {"text", "number", "flag", "object", "array", "null", "missing"}) {
        const std::string name = key;
        // Only the number member reads as an integer or a number; null and a missing key satisfy
        // no reader.
        EXPECT_EQ(stringMember(object, key).has_value(), name == "text") << key;
        EXPECT_EQ(integerMember(object, key).has_value(), name == "number") << key;
        EXPECT_EQ(numberMember(object, key).has_value(), name == "number") << key;
        EXPECT_EQ(booleanMember(object, key).has_value(), name == "flag") << key;
        EXPECT_EQ(objectMember(object, key) != nullptr, name == "object") << key;
        EXPECT_EQ(arrayMember(object, key) != nullptr, name == "array") << key;
    }
}

TEST(JsonMembers, AValueThatIsNoObjectHasNoMembers) {
    // For arrays, strings, numbers, null and booleans, every reader answers nothing, even for an
    // array that contains the text "key".
    for (const json& value : {json::array({"key", 1}), json("key"), json(1), json(nullptr), json(true)}) {
        EXPECT_EQ(stringMember(value, "key"), std::nullopt) << value;
        EXPECT_EQ(integerMember(value, "key"), std::nullopt) << value;
        EXPECT_EQ(unsignedMember(value, "key"), std::nullopt) << value;
        EXPECT_EQ(numberMember(value, "key"), std::nullopt) << value;
        EXPECT_EQ(booleanMember(value, "key"), std::nullopt) << value;
        EXPECT_EQ(objectMember(value, "key"), nullptr) << value;
        EXPECT_EQ(arrayMember(value, "key"), nullptr) << value;
    }
}
