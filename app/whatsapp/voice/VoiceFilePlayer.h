/// \file
/// Plays a voice WAV file on the default output so the user can listen before sending: read whole with the
/// strict WAV parser and handed to one playback stream a second at a time (two seconds ahead), so even a
/// three-minute message never overfills the audio server's buffer. Main thread only.
#pragma once

#include <QObject>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/whatsapp/voice/VoiceFlowParts.h"
#include "platform/audio/AudioServer.h"

namespace vexilo::whatsapp {

class VoiceFilePlayer final : public QObject, public VoiceListening {
    Q_OBJECT
  public:
    explicit VoiceFilePlayer(platform::audio::AudioServer& server = platform::audio::AudioServer::system());
    ~VoiceFilePlayer() override;

    /// False, with nothing playing, for a file that cannot be read or is no 16-bit PCM WAV, and when the
    /// server refuses the stream.
    bool play(const std::filesystem::path& file) override;
    void stop() override;

  private:
    /// Hands the next second to the stream.
    void feed();

    platform::audio::AudioServer& server_;
    std::unique_ptr<platform::audio::PlaybackStream> stream_;
    std::vector<float> samples_;
    std::size_t written_ = 0;
    std::size_t piece_ = 0;
    /// Tells a finished second of an earlier stream from one of the current.
    std::uint64_t generation_ = 0;
};

}  // namespace vexilo::whatsapp
