/// \file
/// The call application's recording streams.
#include "app/session/CallActivityMonitor.h"

#include <algorithm>

namespace vexilo::session {

std::optional<bool> CallActivityMonitor::inputActive(std::string_view bundle,
                                                     platform::audio::AudioServer& server) {
    const auto outputs = server.sourceOutputs(kAnswerLimit);
    if (!outputs) {
        return std::nullopt;
    }
    const auto application = platform::OtherApplication::forBundle(bundle);
    // A stream's paused state is always readable, so once the server answered the answer is known.
    return std::any_of(outputs->begin(), outputs->end(), [&](const platform::audio::SourceOutput& output) {
        return !output.corked && application.matches(output.application);
    });
}

}  // namespace vexilo::session
