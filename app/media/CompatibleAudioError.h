/// \file
/// Why compatible audio did not start for a reason of the system's own: the runtime folder, a pipe or the
/// helper's launch failed with an errno value, or a stop overtook the start.
#pragma once

#include <cerrno>
#include <string>

#include "vexilo/platform/ErrorText.h"

namespace vexilo::media {

struct CompatibleAudioError {
    enum class Step { cancelled, runtimeFolder, pipe, launch };

    Step step = Step::cancelled;
    int code = 0;  ///< the errno value of the failed call; 0 when cancelled

    /// `step` failed with `errorNumber`; a call that left no errno counts as EIO.
    static CompatibleAudioError system(Step step, int errorNumber) {
        return {step, errorNumber == 0 ? EIO : errorNumber};
    }
    static CompatibleAudioError cancelled() { return {}; }

    /// The text the user sees: the system's own text for the errno value.
    std::string description() const {
        return step == Step::cancelled ? std::string("操作已取消。") : platform::errorText(code);
    }

    friend bool operator==(const CompatibleAudioError&, const CompatibleAudioError&) = default;
};

}  // namespace vexilo::media
