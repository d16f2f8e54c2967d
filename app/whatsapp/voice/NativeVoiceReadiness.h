/// \file
/// Whether the latest snapshot of WhatsApp's push-to-talk controls lets a native voice session go on: while
/// the controls cannot be read the session waits at most startupTimeout after the start of a starting phase;
/// later, or with controls of another chat or window, it ends.
#pragma once

#include <chrono>

namespace vexilo::whatsapp::NativeVoiceReadiness {

enum class Decision { ready, wait, abort };

inline constexpr std::chrono::seconds startupTimeout{10};

inline Decision evaluate(bool starting, double elapsed, bool uiAvailable, bool matches) {
    if (uiAvailable) {
        return matches ? Decision::ready : Decision::abort;
    }
    const double limit = std::chrono::duration<double>(startupTimeout).count();
    return starting && elapsed < limit ? Decision::wait : Decision::abort;
}

}  // namespace vexilo::whatsapp::NativeVoiceReadiness
