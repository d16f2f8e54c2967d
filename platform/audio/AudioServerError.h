/// \file
/// The audio server's own failure: its error number and text.
#pragma once

#include <string>

namespace vexilo::platform::audio {

struct AudioServerError {
    int code = 0;
    std::string message;

    friend bool operator==(const AudioServerError&, const AudioServerError&) = default;
};

}  // namespace vexilo::platform::audio
