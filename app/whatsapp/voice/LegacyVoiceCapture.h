/// \file
/// The voice recorder's legacy road: the earlier product's microphone helper, our child, streams 16 kHz mono
/// 16-bit PCM into a named pipe of the recording's folder; what it sends is kept in memory up to the
/// recording limit, with a decaying level and the highest level seen. Used on one thread.
#pragma once

#include <memory>
#include <string>

#include "app/media/compatible/HelperProcess.h"
#include "vexilo/platform/UniqueDescriptor.h"

namespace vexilo::whatsapp {

class LegacyVoiceCapture {
  public:
    LegacyVoiceCapture(platform::UniqueDescriptor pipe, std::unique_ptr<media::HelperProcess> helper)
        : pipe_(std::move(pipe)), helper_(std::move(helper)) {}

    bool pipeOpen() const { return pipe_.valid(); }
    void closePipe() { pipe_.reset(); }
    /// One poll: the level decays, then up to eight reads of 3,200 bytes are taken from the pipe without
    /// waiting; while `paused` they are dropped, otherwise kept up to the limit and measured in full.
    void poll(bool paused);
    /// Drops everything waiting in the pipe.
    void drain();
    /// Whether the helper has exited (it is reaped then).
    bool helperTerminated() { return helper_ && helper_->hasTerminated(); }
    std::unique_ptr<media::HelperProcess> takeHelper() { return std::move(helper_); }

    const std::string& pcm() const { return pcm_; }
    std::string takePcm() { return std::move(pcm_); }
    bool limitReached() const;
    double recentLevel() const { return recentLevel_; }
    void silenceRecentLevel() { recentLevel_ = 0; }
    double maximumLevel() const { return maximumLevel_; }

  private:
    void keep(const char* bytes, std::size_t count);

    platform::UniqueDescriptor pipe_;
    std::unique_ptr<media::HelperProcess> helper_;
    std::string pcm_;
    double recentLevel_ = 0;
    double maximumLevel_ = 0;
};

}  // namespace vexilo::whatsapp
