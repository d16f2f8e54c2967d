/// \file
/// The reference-counted values that properties, storage and qualifiers pass around: strings, URLs and
/// the property-list values of storage (Boolean, number). A reference is one pointer, so property sizes are
/// those of a pointer (8 bytes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vexilo::microphone {

struct PropertyObject;
using PropertyObjectRef = const PropertyObject*;

enum class PropertyObjectKind { String, Url, Boolean, Number };

/// Each create gives a new object holding one reference, which the receiver releases.
PropertyObjectRef createString(std::string_view text);
PropertyObjectRef createUrl(std::string_view url);
PropertyObjectRef createBoolean(bool value);
PropertyObjectRef createNumber(double value);

/// Adds a reference and returns the object; null is ignored.
PropertyObjectRef retainObject(PropertyObjectRef object);
/// Drops a reference, freeing the object with the last one; null is ignored.
void releaseObject(PropertyObjectRef object);

/// Whether `object` is a live object of ours. References that arrive as raw bytes (qualifiers, set values)
/// are checked with this before anything reads them.
bool isPropertyObject(PropertyObjectRef object);

PropertyObjectKind kindOf(PropertyObjectRef object);
/// The text of a string or URL; empty for other kinds.
std::string_view textOf(PropertyObjectRef object);
/// The value of a Boolean or number (a number is true when not 0); false for other kinds.
bool booleanOf(PropertyObjectRef object);
double numberOf(PropertyObjectRef object);
/// How many references are held; for tests that check that references balance.
std::uint32_t referenceCount(PropertyObjectRef object);

/// Owns one reference and releases it when it goes.
class PropertyObjectHandle {
  public:
    PropertyObjectHandle() = default;
    /// Takes over a reference the caller owns (from a create or retain).
    explicit PropertyObjectHandle(PropertyObjectRef adopted) : object_(adopted) {}
    ~PropertyObjectHandle() { releaseObject(object_); }
    PropertyObjectHandle(PropertyObjectHandle&& other) noexcept : object_(other.release()) {}
    PropertyObjectHandle& operator=(PropertyObjectHandle&& other) noexcept {
        if (this != &other) {
            releaseObject(std::exchange(object_, other.release()));
        }
        return *this;
    }
    PropertyObjectHandle(const PropertyObjectHandle&) = delete;
    PropertyObjectHandle& operator=(const PropertyObjectHandle&) = delete;

    PropertyObjectRef get() const { return object_; }
    /// Gives the reference to the caller.
    PropertyObjectRef release() { return std::exchange(object_, nullptr); }

  private:
    PropertyObjectRef object_ = nullptr;
};

}  // namespace vexilo::microphone
