/// \file
/// Property calls as a test writes them: one address, one room, and the answer as status, size and bytes.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "vexilo/microphone/DriverInterface.h"

namespace vexilo::microphone::testing {

struct Reply {
    OSStatus status = 0;
    std::uint32_t size = 0;
    std::vector<std::uint8_t> bytes;

    // Only whole words of the reported size count, so size 7 gives one word and size 3 gives none.
    // Bytes past the size are ignored.
    std::vector<std::uint32_t> words() const {
        std::vector<std::uint32_t> result(size / sizeof(std::uint32_t));
        if (!result.empty()) {
            std::memcpy(result.data(), bytes.data(), result.size() * sizeof(std::uint32_t));
        }
        return result;
    }
    template <class T>
    T as() const {
        T value{};
        // Copies sizeof(T) bytes no matter what size was reported, so the call must have offered
        // at least that much room.
        std::memcpy(&value, bytes.data(), sizeof(T));
        return value;
    }
    /// The text of a returned reference, which it releases.
    std::string takeText() const {
        const auto object = as<PropertyObjectRef>();
        std::string text(textOf(object));
        releaseObject(object);
        return text;
    }
};

inline AudioObjectPropertyAddress address(FourCharCode selector,
                                          FourCharCode scope = kAudioObjectPropertyScopeGlobal,
                                          std::uint32_t element = kAudioObjectPropertyElementMain) {
    return AudioObjectPropertyAddress{selector, scope, element};
}

inline Reply getProperty(AudioServerPlugInDriverRef driver, AudioObjectID object,
                         const AudioObjectPropertyAddress& where, std::uint32_t room,
                         const void* qualifier = nullptr, std::uint32_t qualifierSize = 0) {
    Reply reply;
    // Filled with 0xEE so bytes the driver leaves unwritten differ from zeros. At least one byte
    // is kept so the data pointer is non-null even when room is 0.
    reply.bytes.assign(std::max<std::uint32_t>(room, 1), 0xEE);
    reply.status = (*driver)->getPropertyData(driver, object, 0, &where, qualifierSize, qualifier, room,
                                              &reply.size, reply.bytes.data());
    return reply;
}

inline OSStatus setProperty(AudioServerPlugInDriverRef driver, AudioObjectID object,
                            const AudioObjectPropertyAddress& where, const void* data, std::uint32_t size,
                            const void* qualifier = nullptr, std::uint32_t qualifierSize = 0) {
    return (*driver)->setPropertyData(driver, object, 0, &where, qualifierSize, qualifier, size, data);
}

template <class T>
OSStatus setValue(AudioServerPlugInDriverRef driver, AudioObjectID object,
                  const AudioObjectPropertyAddress& where, const T& value) {
    // The size passed is always sizeof(T), the whole value.
    return setProperty(driver, object, where, &value, sizeof(T));
}

}  // namespace vexilo::microphone::testing
