/// \file
/// One property question and its answer, shared by every object's table: the dispatcher applies the common
/// rules (room, lists, references) so each table only states values.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <type_traits>

#include "vexilo/microphone/DriverInterface.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::microphone {

enum class Purpose {
    Has,   ///< does the object serve the address; no side effects, no qualifier
    Size,  ///< the full size of the value
    Data,  ///< the value itself
};

struct PropertyRequest {
    AudioObjectPropertyAddress address;
    Purpose purpose = Purpose::Has;
    std::uint32_t qualifierSize = 0;
    const void* qualifier = nullptr;
    /// Room in the caller's buffer (Data only).
    std::uint32_t room = 0;
    /// The caller's buffer as it came in, for values converted in place (Data only, may be null).
    const void* data = nullptr;
};

/// A value of at most 56 bytes, a list of whole items, or an object reference handed to the caller.
class PropertyAnswer {
  public:
    template <class T>
    static PropertyAnswer of(const T& value) {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= kCapacity);
        PropertyAnswer answer;
        std::memcpy(answer.bytes_.data(), &value, sizeof(T));
        answer.size_ = sizeof(T);
        return answer;
    }
    /// Whole items, as many as fit in the caller's room.
    template <class T>
    static PropertyAnswer listOf(std::span<const T> items) {
        static_assert(std::is_trivially_copyable_v<T>);
        PropertyAnswer answer;
        answer.size_ = static_cast<std::uint32_t>(items.size_bytes());
        std::memcpy(answer.bytes_.data(), items.data(), items.size_bytes());
        answer.itemSize_ = sizeof(T);
        return answer;
    }
    static PropertyAnswer objects(std::initializer_list<AudioObjectID> ids) {
        return listOf(std::span<const AudioObjectID>(ids.begin(), ids.size()));
    }
    static PropertyAnswer empty() { return PropertyAnswer(); }
    /// A new reference for the caller; the answer owns it until it is handed over.
    static PropertyAnswer reference(PropertyObjectHandle object) {
        PropertyAnswer answer = of(object.get());
        answer.object_ = std::move(object);
        return answer;
    }

    std::uint32_t size() const { return size_; }
    /// Item size of a list, 0 for a single value.
    std::uint32_t itemSize() const { return itemSize_; }
    const std::uint8_t* bytes() const { return bytes_.data(); }
    /// Gives the caller the reference this answer carries (it was copied out with the bytes).
    void handOver() { object_.release(); }

  private:
    static constexpr std::size_t kCapacity = 56;
    std::array<std::uint8_t, kCapacity> bytes_{};
    std::uint32_t size_ = 0;
    std::uint32_t itemSize_ = 0;
    PropertyObjectHandle object_;
};

using PropertyResult = Expected<PropertyAnswer, OSStatus>;

inline Unexpected<OSStatus> failure(OSStatus status) {
    return Unexpected<OSStatus>(status);
}

/// The properties a setter changed, announced once the mutex is released.
struct ChangedProperties {
    std::array<AudioObjectPropertyAddress, 2> addresses{};
    std::uint32_t count = 0;

    void add(FourCharCode selector) {
        addresses.at(count++) = AudioObjectPropertyAddress{selector, kAudioObjectPropertyScopeGlobal,
                                                           kAudioObjectPropertyElementMain};
    }
};

using SetResult = Expected<ChangedProperties, OSStatus>;

struct SetRequest {
    AudioObjectPropertyAddress address;
    std::uint32_t qualifierSize = 0;
    const void* qualifier = nullptr;
    std::uint32_t dataSize = 0;
    const void* data = nullptr;

    /// The data as a T when it is exactly that size.
    template <class T>
    bool read(T& value) const {
        if (dataSize != sizeof(T) || data == nullptr) {
            return false;
        }
        std::memcpy(&value, data, sizeof(T));
        return true;
    }
};

/// A reference read from a caller's bytes, or null when the bytes do not hold a live object of ours.
PropertyObjectRef referenceIn(const void* bytes, std::uint32_t size);

}  // namespace vexilo::microphone
