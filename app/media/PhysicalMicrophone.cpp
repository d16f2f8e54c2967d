/// \file
/// Microphone discovery over the audio server's sources.
#include "app/media/PhysicalMicrophone.h"

#include <QString>
#include <algorithm>
#include <array>

namespace vexilo::media {
namespace {

using platform::audio::AudioTransport;

/// Names of devices that carry audio back into the system; the first one found decides.
constexpr std::array<const char*, 7> kLoopbackWords = {
    "vexilo", "translator microphone", "blackhole", "soundflower", "loopback", "parrot", "obs"};

}  // namespace

// The name tested here is the source's description, which discover stores as the display name.
bool PhysicalMicrophone::isPhysical(AudioTransport transport, std::string_view name) {
    // Only sources on a device transport qualify; any other transport is excluded before the name
    // is looked at.
    if (transport != AudioTransport::device) {
        return false;
    }
    // Matching ignores case, so a description such as "BlackHole 2ch" hits the word "blackhole",
    // and any single hit excludes the source.
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    return std::none_of(kLoopbackWords.begin(), kLoopbackWords.end(), [&](const char* word) {
        return text.contains(QString::fromUtf8(word), Qt::CaseInsensitive);
    });
}

std::vector<PhysicalMicrophone> PhysicalMicrophone::discover(platform::audio::AudioServer& server) {
    std::vector<PhysicalMicrophone> microphones;
    // The source's name becomes the stable id and its description the display name; both are moved
    // into the entry.
    for (auto& source : server.sources()) {
        if (isPhysical(source.transport, source.description)) {
            microphones.push_back(
                {source.index, std::move(source.name), std::move(source.description), source.format});
        }
    }
    return microphones;
}

std::optional<PhysicalMicrophone> PhysicalMicrophone::preferred(const std::vector<PhysicalMicrophone>& list,
                                                                platform::audio::AudioServer& server) {
    // Compares the server's default source index with each entry's objectID, so a default that is
    // a loopback device, and thus not listed, falls through to the first entry.
    const auto defaultIndex = server.defaultSource();
    const auto found = std::find_if(list.begin(), list.end(), [&](const PhysicalMicrophone& entry) {
        return entry.objectID == defaultIndex;
    });
    if (found != list.end()) {
        return *found;
    }
    if (!list.empty()) {
        return list.front();
    }
    return std::nullopt;
}

}  // namespace vexilo::media
