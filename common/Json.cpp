/// \file
/// Record and member reading, and compact JSON text.
#include "common/Json.h"

#include <cmath>
#include <limits>

namespace vexilo::common {

std::string compactJson(const nlohmann::json& value) {
    // An indent of -1 gives no newlines or spaces. ensure_ascii false keeps UTF-8 unescaped. The
    // replace handler puts U+FFFD in place of invalid UTF-8 rather than throwing.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

const nlohmann::json* memberOf(const JsonObject& object, std::string_view key) {
    const auto found = object.find(key);
    // Gives null only when the key is absent. A member that holds JSON null is returned, unlike
    // RecordReader::member, which treats it as absent.
    return found == object.end() ? nullptr : &found->second;
}

const nlohmann::json* memberOf(const nlohmann::json& object, std::string_view key) {
    // A value that is not an object, such as an array, string or null, has no members, so the
    // lookup gives null rather than throwing.
    return object.is_object() ? memberOf(object.get_ref<const JsonObject&>(), key) : nullptr;
}

std::optional<std::string> stringOf(const nlohmann::json* value) {
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

std::optional<std::int64_t> integerOf(const nlohmann::json* value) {
    // Only integer-typed numbers qualify, so 3.0 parsed as a float is rejected.
    if (value == nullptr || !value->is_number_integer()) {
        return std::nullopt;
    }
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        // Unsigned values above INT64_MAX, such as 18446744073709551615, give nothing instead of
        // wrapping to a negative value.
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    return value->get<std::int64_t>();
}

std::optional<std::uint64_t> unsignedOf(const nlohmann::json* value) {
    if (value == nullptr || !value->is_number_integer()) {
        return std::nullopt;
    }
    if (value->is_number_unsigned()) {
        return value->get<std::uint64_t>();
    }
    // Parsed text gives unsigned numbers, but a value built in code from a signed type may hold one too.
    const auto number = value->get<std::int64_t>();
    // A negative value has no unsigned reading, so it gives nothing.
    if (number < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(number);
}

std::optional<double> numberOf(const nlohmann::json* value) {
    // Integers and floats are both accepted and converted to double. Non-finite results give
    // nothing.
    if (value == nullptr || !value->is_number()) {
        return std::nullopt;
    }
    const auto number = value->get<double>();
    if (!std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

}  // namespace

// The member readers give nothing both when the key is absent and when the member has another
// type, so callers cannot tell those two cases apart.
std::optional<std::string> stringMember(const nlohmann::json& object, std::string_view key) {
    return stringOf(memberOf(object, key));
}

std::optional<std::string> stringMember(const JsonObject& object, std::string_view key) {
    return stringOf(memberOf(object, key));
}

std::optional<std::int64_t> integerMember(const nlohmann::json& object, std::string_view key) {
    return integerOf(memberOf(object, key));
}

std::optional<std::int64_t> integerMember(const JsonObject& object, std::string_view key) {
    return integerOf(memberOf(object, key));
}

std::optional<std::uint64_t> unsignedMember(const nlohmann::json& object, std::string_view key) {
    return unsignedOf(memberOf(object, key));
}

std::optional<std::uint64_t> unsignedMember(const JsonObject& object, std::string_view key) {
    return unsignedOf(memberOf(object, key));
}

std::optional<double> numberMember(const nlohmann::json& object, std::string_view key) {
    return numberOf(memberOf(object, key));
}

std::optional<bool> booleanMember(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = memberOf(object, key);
    if (value == nullptr || !value->is_boolean()) {
        return std::nullopt;
    }
    return value->get<bool>();
}

// The returned pointer refers into `object` and is valid only while `object` lives unchanged.
const nlohmann::json* objectMember(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = memberOf(object, key);
    return value != nullptr && value->is_object() ? value : nullptr;
}

const nlohmann::json* arrayMember(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = memberOf(object, key);
    return value != nullptr && value->is_array() ? value : nullptr;
}

RecordReader::RecordReader(const nlohmann::json& object, std::string_view record)
    : object_(object), record_(record) {
    // A record that is not an object fails at construction. After that, every read returns its
    // default, because member checks failed() first.
    if (!object_.is_object()) {
        error_ = record_ + ": not an object";
    }
}

void RecordReader::fail(std::string_view key, std::string_view reason) {
    // Only the first failure is kept. For example, reading a missing "id" and then a bad "name"
    // from record "user" leaves "user.id: missing".
    if (!error_) {
        error_ = record_ + "." + std::string(key) + ": " + std::string(reason);
    }
}

const nlohmann::json* RecordReader::member(std::string_view key, bool required) {
    if (failed()) {
        return nullptr;
    }
    const auto found = object_.find(key);
    // A null member counts as absent. Optional reads then give nothing without failing, while
    // required reads fail with "missing".
    if (found == object_.end() || found->is_null()) {
        if (required) {
            fail(key, "missing");
        }
        return nullptr;
    }
    return &*found;
}

std::optional<std::string> RecordReader::readString(std::string_view key, bool required) {
    const nlohmann::json* value = member(key, required);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        fail(key, "not a string");
        return std::nullopt;
    }
    return value->get<std::string>();
}

std::optional<std::int64_t> RecordReader::readInteger(std::string_view key, bool required) {
    const nlohmann::json* value = member(key, required);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_number_integer()) {
        fail(key, "not an integer");
        return std::nullopt;
    }
    // is_number_integer also passes unsigned values, so this conversion is what catches unsigned
    // numbers beyond the int64 range.
    const auto number = integerOf(value);
    if (!number) {
        fail(key, "out of the 64-bit signed range");
    }
    return number;
}

std::string RecordReader::string(std::string_view key) {
    // Required reads return a default ("", 0, false or an empty list) on failure, so callers must
    // check the reader's error, not the value.
    return readString(key, true).value_or(std::string());
}

std::optional<std::string> RecordReader::optionalString(std::string_view key) {
    return readString(key, false);
}

std::int64_t RecordReader::integer(std::string_view key) {
    return readInteger(key, true).value_or(0);
}

std::optional<std::int64_t> RecordReader::optionalInteger(std::string_view key) {
    return readInteger(key, false);
}

double RecordReader::number(std::string_view key) {
    const nlohmann::json* value = member(key, true);
    if (value == nullptr) {
        return 0;
    }
    if (!value->is_number()) {
        fail(key, "not a number");
        return 0;
    }
    const auto number = numberOf(value);
    // Only NaN or infinity can reach this branch, since the type was already checked above.
    if (!number) {
        fail(key, "not finite");
    }
    return number.value_or(0);
}

bool RecordReader::boolean(std::string_view key) {
    const nlohmann::json* value = member(key, true);
    if (value == nullptr) {
        return false;
    }
    if (!value->is_boolean()) {
        fail(key, "not a boolean");
        return false;
    }
    return value->get<bool>();
}

std::vector<std::string> RecordReader::strings(std::string_view key) {
    const nlohmann::json* value = member(key, true);
    if (value == nullptr) {
        return {};
    }
    if (!value->is_array()) {
        fail(key, "not an array");
        return {};
    }
    std::vector<std::string> items;
    for (const auto& element : *value) {
        if (!element.is_string()) {
            fail(key, "holds an element that is not a string");
            // A single non-string element fails the whole member and returns an empty list, never
            // a partial one.
            return {};
        }
        items.push_back(element.get<std::string>());
    }
    return items;
}

}  // namespace vexilo::common
