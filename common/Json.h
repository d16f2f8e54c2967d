/// \file
/// Strict reading of JSON records (a missing, null or mistyped required key fails the record; no defaults),
/// the one lenient reader of single members, and the compact sorted-keys text every signed body and digest is
/// made from.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexilo/platform/Expected.h"

namespace vexilo::common {

/// A JSON object as a request body: keys to values.
using JsonObject = nlohmann::json::object_t;

/// Compact JSON text (no insignificant whitespace, keys in ascending code-point order, UTF-8 written as is).
/// Text that is not valid UTF-8 is written with U+FFFD in place of the broken bytes, so encoding never fails.
std::string compactJson(const nlohmann::json& value);

/// Lenient reads of one member: nothing when `object` is not an object, or the member `key` is missing, of
/// another type, or a number outside the result's range. A number out of range is refused, never clamped or
/// wrapped; a number written with a fraction or an exponent is not an integer. A caller with a narrower range
/// (a port, a 32-bit count) checks its own limit. A number member, integer or not, is read as the nearest
/// double; one that is not finite (only a value built in code can hold one) is refused.
std::optional<std::string> stringMember(const nlohmann::json& object, std::string_view key);
std::optional<std::string> stringMember(const JsonObject& object, std::string_view key);
std::optional<std::int64_t> integerMember(const nlohmann::json& object, std::string_view key);
std::optional<std::int64_t> integerMember(const JsonObject& object, std::string_view key);
std::optional<std::uint64_t> unsignedMember(const nlohmann::json& object, std::string_view key);
std::optional<std::uint64_t> unsignedMember(const JsonObject& object, std::string_view key);
std::optional<double> numberMember(const nlohmann::json& object, std::string_view key);
std::optional<bool> booleanMember(const nlohmann::json& object, std::string_view key);
/// The member itself, read in place, when it is an object (or an array); nullptr otherwise.
const nlohmann::json* objectMember(const nlohmann::json& object, std::string_view key);
const nlohmann::json* arrayMember(const nlohmann::json& object, std::string_view key);

/// Reads the members of one record, remembering the first failure; later reads then give empty values.
/// The caller checks failed() once after reading every member.
class RecordReader {
  public:
    /// `record` names the record in the error text ("PlatformUsage").
    RecordReader(const nlohmann::json& object, std::string_view record);

    bool failed() const { return error_.has_value(); }
    /// Which key failed and why, such as "PlatformProfile.usage: PlatformUsage.used_tokens: missing".
    const std::string& error() const { return *error_; }

    std::string string(std::string_view key);
    std::optional<std::string> optionalString(std::string_view key);
    std::int64_t integer(std::string_view key);
    std::optional<std::int64_t> optionalInteger(std::string_view key);
    double number(std::string_view key);
    bool boolean(std::string_view key);
    std::vector<std::string> strings(std::string_view key);

    /// A nested record decoded with T::fromJson.
    template <class T>
    T record(std::string_view key) {
        return nested<T>(member(key, true), key).value_or(T{});
    }
    template <class T>
    std::optional<T> optionalRecord(std::string_view key) {
        return nested<T>(member(key, false), key);
    }
    /// A required array of records decoded with T::fromJson; one bad element fails the whole array.
    template <class T>
    std::vector<T> records(std::string_view key) {
        if (member(key, true) == nullptr) {
            return {};
        }
        return optionalRecords<T>(key).value_or(std::vector<T>{});
    }
    /// An array of records decoded with T::fromJson; one bad element fails the whole array.
    template <class T>
    std::optional<std::vector<T>> optionalRecords(std::string_view key) {
        const nlohmann::json* value = member(key, false);
        if (value == nullptr) {
            return std::nullopt;
        }
        if (!value->is_array()) {
            fail(key, "not an array");
            return std::nullopt;
        }
        std::vector<T> items;
        for (const auto& element : *value) {
            auto item = T::fromJson(element);
            if (!item) {
                fail(key, item.error());
                return std::nullopt;
            }
            items.push_back(std::move(item).value());
        }
        return items;
    }

  private:
    /// The member's value, or nullptr when it is missing or null (recording a failure when it is required).
    const nlohmann::json* member(std::string_view key, bool required);
    void fail(std::string_view key, std::string_view reason);
    std::optional<std::string> readString(std::string_view key, bool required);
    std::optional<std::int64_t> readInteger(std::string_view key, bool required);

    template <class T>
    std::optional<T> nested(const nlohmann::json* value, std::string_view key) {
        if (value == nullptr) {
            return std::nullopt;
        }
        auto decoded = T::fromJson(*value);
        if (!decoded) {
            fail(key, decoded.error());
            return std::nullopt;
        }
        return std::move(decoded).value();
    }

    const nlohmann::json& object_;
    std::string record_;
    std::optional<std::string> error_;
};

/// Decodes a JSON array of records together: one bad element fails the whole list.
template <class T>
Expected<std::vector<T>, std::string> decodeRecords(const nlohmann::json& array) {
    if (!array.is_array()) {
        return Unexpected{std::string("not an array")};
    }
    std::vector<T> items;
    items.reserve(array.size());
    for (const auto& element : array) {
        auto item = T::fromJson(element);
        if (!item) {
            return Unexpected{"[" + std::to_string(items.size()) + "] " + item.error()};
        }
        items.push_back(std::move(item).value());
    }
    return items;
}

}  // namespace vexilo::common
