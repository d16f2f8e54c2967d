/// \file
/// Devices through the audio server's source list, the ring through its C interface, the journal as a small
/// private JSON file read without trusting it.
#include "app/whatsapp/voice/NativeVoiceRoute.h"

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "app/media/compatible/RuntimeFolder.h"
#include "app/whatsapp/voice/NativeVoiceUI.h"
#include "vexilo/audio_ring.h"
#include "vexilo/platform/ErrorText.h"
#include "vexilo/platform/Paths.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::whatsapp {
namespace {

using platform::audio::AudioServer;

constexpr char kNotFound[] = "未找到 Vexilo Microphone，暂时请使用音频附件发送。";
constexpr char kRingBusy[] = "虚拟麦克风不可用或正被同译进程使用；请先停止通话同译。";
constexpr char kCannotSelect[] = "无法临时选择译音麦克风，未启动 WhatsApp 录音。";
constexpr char kPreviousUID[] = "previousUID";
constexpr char kRecordingChat[] = "recordingChat";

OverlayFailure routeFailure(std::string message) {
    return OverlayFailure(std::move(message), std::nullopt);
}

/// The identifier of the source named `uid`.
std::optional<std::uint32_t> device(AudioServer& server, std::string_view uid) {
    for (const auto& source : server.sources()) {
        if (source.name == uid) {
            return source.index;
        }
    }
    return std::nullopt;
}

/// The UID of the source `index`.
std::optional<std::string> uid(AudioServer& server, std::optional<std::uint32_t> index) {
    if (!index) {
        return std::nullopt;
    }
    for (const auto& source : server.sources()) {
        if (source.index == *index) {
            return source.name;
        }
    }
    return std::nullopt;
}

/// Makes `index` the default input; true only when reading it back shows it took effect.
bool set(AudioServer& server, std::uint32_t index) {
    const auto name = uid(server, index);
    return name && server.setDefaultSource(*name) && server.defaultSource() == index;
}

/// The journal as an object of strings with "previousUID", or nothing when it is missing or damaged.
std::optional<nlohmann::json> readJournal() {
    // Bounded, non-blocking, regular files only: whatever holds the name is never waited on.
    const auto text = media::readStatusFile(NativeVoiceRoute::journalFile());
    if (!text) {
        return std::nullopt;
    }
    auto journal = nlohmann::json::parse(*text, nullptr, false);
    if (!journal.is_object() || journal.empty() || !journal.contains(kPreviousUID) ||
        !std::all_of(journal.begin(), journal.end(), [](const auto& value) { return value.is_string(); })) {
        return std::nullopt;
    }
    return journal;
}

Expected<void, OverlayFailure> writeJournal(const nlohmann::json& journal) {
    const auto file = NativeVoiceRoute::journalFile();
    if (!platform::createPrivateDirectories(file.parent_path())) {
        return Unexpected(routeFailure(platform::errorText(errno == 0 ? EIO : errno)));
    }
    const auto written = platform::writePrivateFileAtomically(file, journal.dump());
    if (!written) {
        return Unexpected(routeFailure(platform::errorText(written.error().cause.value())));
    }
    return {};
}

void removeJournal() {
    std::error_code ignored;
    std::filesystem::remove(NativeVoiceRoute::journalFile(), ignored);
}

/// Whether WhatsApp's recording fed from the virtual microphone is out of the way: none runs, or the one in
/// the journal's chat was discarded.
bool whatsAppRecordingCleared(WhatsAppAccess& access, const nlohmann::json& journal) {
    if (!journal.contains(kRecordingChat)) {
        return true;
    }
    const auto running = access.desktop().workspace.runningApplications(WhatsAppAccess::kBundleID);
    if (running.empty()) {
        return true;
    }
    const auto controls = NativeVoiceUI::read(access, running.front().pid);
    if (!controls) {
        return false;
    }
    if (!controls->pause) {
        return true;
    }
    return controls->chat == journal[kRecordingChat].get<std::string>() && controls->trash &&
           NativeVoiceUI::press(access, controls->trash).hasValue();
}

}  // namespace

NativeVoiceRoute::NativeVoiceRoute(AudioServer& server) : server_(server) {}

NativeVoiceRoute::~NativeVoiceRoute() {
    close();
}

std::filesystem::path NativeVoiceRoute::journalFile() {
    return platform::supportDirectory() / "WhatsAppVoice" / "input-route.json";
}

Expected<void, OverlayFailure> NativeVoiceRoute::begin() {
    const auto virtualMicrophone = device(server_, kVirtualMicrophoneUID);
    const auto current = server_.defaultSource();
    const auto currentUID = uid(server_, current);
    if (writer_ != nullptr || !virtualMicrophone || !currentUID) {
        return Unexpected(routeFailure(kNotFound));
    }
    writer_ = vx_audio_open(nullptr);
    if (writer_ == nullptr) {
        return Unexpected(routeFailure(kRingBusy));
    }
    previous_ = current;
    if (*current == *virtualMicrophone) {
        return {};
    }
    if (auto written = writeJournal({{kPreviousUID, *currentUID}}); !written) {
        close();
        return written;
    }
    routed_ = true;
    if (!set(server_, *virtualMicrophone)) {
        close();
        return Unexpected(routeFailure(kCannotSelect));
    }
    return {};
}

void NativeVoiceRoute::markRecording(const std::string& chat) {
    const auto previousUID = uid(server_, previous_);
    if (routed_ && previousUID) {
        (void)writeJournal({{kPreviousUID, *previousUID}, {kRecordingChat, chat}});
    }
}

void NativeVoiceRoute::close() {
    if (writer_ != nullptr) {
        vx_audio_close(writer_);
        writer_ = nullptr;
    }
    if (!routed_) {
        return;
    }
    if (stillRouted() && previous_) {
        (void)set(server_, *previous_);
    }
    // Still the virtual microphone: the journal stays for recover().
    if (!stillRouted()) {
        removeJournal();
    }
    routed_ = false;
}

bool NativeVoiceRoute::stillRouted() const {
    return uid(server_, server_.defaultSource()) == kVirtualMicrophoneUID;
}

void NativeVoiceRoute::recover(AudioServer& server, WhatsAppAccess& access) {
    const auto journal = readJournal();
    if (!journal) {
        return;
    }
    if (uid(server, server.defaultSource()) != kVirtualMicrophoneUID) {
        removeJournal();  // the user's own input is in place already
        return;
    }
    if (!whatsAppRecordingCleared(access, *journal)) {
        return;
    }
    const auto previous = device(server, (*journal)[kPreviousUID].get<std::string>());
    if (previous && set(server, *previous)) {
        removeJournal();
    }
}

}  // namespace vexilo::whatsapp
