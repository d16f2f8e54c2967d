/// \file
/// The virtual microphone as the default input for one WhatsApp recording: the route opens the audio ring's
/// single writer, makes "VexiloMicrophoneDevice_UID" the default source and gives the user's previous source
/// back at the end. A journal in the support folder names the previous source, so recover() can give it
/// back after a crash. Devices are the audio server's sources: identifier = source index, UID = source name.
/// Used on the main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/whatsapp/overlay/OverlayFailure.h"
#include "app/whatsapp/overlay/WhatsAppAccess.h"
#include "platform/audio/AudioServer.h"
#include "vexilo/platform/Expected.h"

struct vx_audio_handle;

namespace vexilo::whatsapp {

class NativeVoiceRoute {
  public:
    static constexpr std::string_view kVirtualMicrophoneUID = "VexiloMicrophoneDevice_UID";

    explicit NativeVoiceRoute(platform::audio::AudioServer& server = platform::audio::AudioServer::system());
    /// Closes the route.
    ~NativeVoiceRoute();
    NativeVoiceRoute(const NativeVoiceRoute&) = delete;
    NativeVoiceRoute& operator=(const NativeVoiceRoute&) = delete;

    /// Opens the ring's writer (the default ring file) and, unless it already is, makes the virtual
    /// microphone the default input, journalling the previous one first. Nothing has changed after a
    /// failure: "未找到 Vexilo Microphone，暂时请使用音频附件发送。" (no virtual microphone, no readable
    /// default input, or begun already), "虚拟麦克风不可用或正被同译进程使用；请先停止通话同译。" (the ring
    /// cannot be opened, as while a call is translated), the errno text of a journal that cannot be written,
    /// or "无法临时选择译音麦克风，未启动 WhatsApp 录音。".
    Expected<void, OverlayFailure> begin();
    /// Adds to the journal that WhatsApp's recorder was started in the chat `chat`; errors are ignored.
    void markRecording(const std::string& chat);
    /// Closes the writer and, when this route switched the input and the virtual microphone still is the
    /// default, switches back; the journal goes once the virtual microphone is no longer the default.
    /// Nothing on a closed route.
    void close();

    /// Whether the default input is the virtual microphone now (whoever made it so).
    bool stillRouted() const;
    /// Whether this route switched the default input.
    bool routed() const { return routed_; }
    /// The ring's writer while begun.
    vx_audio_handle* writer() const { return writer_; }

    /// supportDirectory()/WhatsAppVoice/input-route.json.
    static std::filesystem::path journalFile();
    /// Repairs what a route left behind: with a journal naming the previous input and the virtual microphone
    /// still default, discards WhatsApp's recording in the journal's chat (found through `access`'s
    /// workspace) and restores the previous input. A journal that is damaged, or cannot be acted on yet, is
    /// kept; one that has served is removed.
    static void recover(platform::audio::AudioServer& server, WhatsAppAccess& access);

  private:
    platform::audio::AudioServer& server_;
    vx_audio_handle* writer_ = nullptr;
    std::optional<std::uint32_t> previous_;
    bool routed_ = false;
};

}  // namespace vexilo::whatsapp
