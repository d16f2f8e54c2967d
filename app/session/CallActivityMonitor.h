/// \file
/// Whether a call application records from a microphone now: one of its recording streams on the audio
/// server is running (not paused). Called on the main thread once per poll, so it waits at most half a
/// second for the server.
#pragma once

#include <optional>
#include <string_view>

#include "platform/audio/AudioServer.h"

namespace vexilo::session {

class CallActivityMonitor {
  public:
    /// Waiting longer than this would hold up the main thread's polls.
    static constexpr auto kAnswerLimit = std::chrono::milliseconds(500);

    /// true: a recording stream of the application `bundle` runs; false: its streams are all paused, or it
    /// has none (also when it does not run); nothing: the server cannot be reached or did not answer in time.
    static std::optional<bool> inputActive(
        std::string_view bundle,
        platform::audio::AudioServer& server = platform::audio::AudioServer::system());

    CallActivityMonitor() = delete;
};

}  // namespace vexilo::session
