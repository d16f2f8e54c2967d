/// \file
/// Device descriptions read through the driver's property entry points, as the sound server's host would.
#include "ListedDevice.h"

#include <cmath>

#include "vexilo/microphone/PropertySelectors.h"

namespace vexilo::microphone {
namespace {

// Reads one fixed-size property into `value`, always at the main element. It succeeds only when
// the driver returns 0 and reports exactly sizeof(T) bytes, so a shorter or longer answer counts
// as a failure even though `value` may already be partly written.
template <class T>
bool readProperty(AudioServerPlugInDriverRef driver, AudioObjectID object, FourCharCode selector, T& value,
                  FourCharCode scope = kAudioObjectPropertyScopeGlobal) {
    const AudioObjectPropertyAddress address{selector, scope, kAudioObjectPropertyElementMain};
    std::uint32_t size = 0;
    // The driver gets sizeof(T) as the room it may fill and reports in `size` how many bytes it
    // actually wrote.
    return (*driver)->getPropertyData(driver, object, 0, &address, 0, nullptr, sizeof(T), &size, &value) ==
               0 &&
           size == sizeof(T);
}

// Text properties arrive as a property object reference. A null reference counts as failure, and
// `text` is then left unchanged.
bool readText(AudioServerPlugInDriverRef driver, AudioObjectID object, FourCharCode selector,
              std::string& text) {
    PropertyObjectRef reference = nullptr;
    if (!readProperty(driver, object, selector, reference) || reference == nullptr) {
        return false;
    }
    // The reference is placed in a PropertyObjectHandle before textOf reads it, so it is held by
    // that handle rather than by this function.
    const PropertyObjectHandle owned(reference);
    text = textOf(owned.get());
    return true;
}

// Texts go into the module arguments inside quotes; a quote or backslash of their own would end them early.
bool quotable(const std::string& text) {
    // Rejects a single quote, a double quote or a backslash anywhere in the text. For example,
    // "/run/user/it's" is refused.
    return text.find_first_of("'\"\\") == std::string::npos;
}

}  // namespace

// Nanoseconds per period from frames and rate, rounded up with ceil: 512 frames at 48000 Hz is
// 10,666,666.67, which becomes 10,666,667.
std::uint64_t ListedDevice::periodTicks() const {
    return static_cast<std::uint64_t>(std::ceil(periodFrames * 1e9 / format.sampleRate));
}

Expected<std::string, std::string> ListedDevice::pipeSourceArguments(
    const std::filesystem::path& fifo) const {
    // Only 32-bit float linear PCM passes, because the arguments below always announce float32le.
    const bool float32 = (format.formatFlags & kAudioFormatFlagIsFloat) != 0 && format.bitsPerChannel == 32;
    if (format.formatID != kAudioFormatLinearPCM || !float32) {
        return Unexpected(std::string("device ") + uid + " has a stream format the sound server cannot take");
    }
    // The UID, the name and the FIFO path are all interpolated into quoted arguments, so each is
    // checked.
    if (!quotable(uid) || !quotable(name) || !quotable(fifo.string())) {
        return Unexpected(std::string("device ") + uid + " has a name or FIFO path with quotes");
    }
    // The FIFO path sits in single quotes, and the name sits in double quotes inside the
    // single-quoted properties. The sample rate is cast to an integer, so any fraction is dropped.
    return "source_name=" + uid + " file='" + fifo.string() +
           "' format=float32le rate=" + std::to_string(static_cast<std::uint32_t>(format.sampleRate)) +
           " channels=" + std::to_string(format.channelsPerFrame) +
           " source_properties='device.description=\"" + name + "\"'";
}

// Reads at most 8 device IDs. Any property that fails on any device fails the whole list; the
// device is not skipped.
Expected<std::vector<ListedDevice>, std::string> listedDevices(AudioServerPlugInDriverRef driver) {
    std::array<AudioObjectID, 8> objects{};
    const AudioObjectPropertyAddress list{kAudioPlugInPropertyDeviceList, kAudioObjectPropertyScopeGlobal,
                                          kAudioObjectPropertyElementMain};
    std::uint32_t size = 0;
    if ((*driver)->getPropertyData(driver, kObjectPlugIn, 0, &list, 0, nullptr, sizeof(objects), &size,
                                   objects.data()) != 0) {
        return Unexpected(std::string("the driver's device list cannot be read"));
    }
    std::vector<ListedDevice> devices;
    // The count comes from the byte size the driver returned, so a reply the size of one ID yields
    // exactly one device.
    for (std::uint32_t i = 0; i < size / sizeof(AudioObjectID); ++i) {
        ListedDevice device;
        device.object = objects.at(i);
        // Order matters: the input-scope stream ID must be read before the format, which is read
        // from that stream.
        if (!readText(driver, device.object, kAudioDevicePropertyDeviceUID, device.uid) ||
            !readText(driver, device.object, kAudioObjectPropertyName, device.name) ||
            !readProperty(driver, device.object, kAudioDevicePropertyZeroTimeStampPeriod,
                          device.periodFrames) ||
            !readProperty(driver, device.object, kAudioDevicePropertyStreams, device.stream,
                          kAudioObjectPropertyScopeInput) ||
            !readProperty(driver, device.stream, kAudioStreamPropertyVirtualFormat, device.format)) {
            return Unexpected("the properties of device " + std::to_string(device.object) +
                              " cannot be read");
        }
        devices.push_back(std::move(device));
    }
    return devices;
}

}  // namespace vexilo::microphone
