/// \file
/// The debouncer's rules, in order.
#include "app/session/CallActivityDebouncer.h"

namespace vexilo::session {

std::optional<bool> CallActivityDebouncer::update(std::optional<bool> reading, double now) {
    // An unknown reading discards the timed candidate but keeps the confirmed state.
    if (!reading) {
        candidate_.reset();
        return std::nullopt;
    }
    if (!stable_) {
        stable_ = reading;
        candidate_.reset();
        return std::nullopt;
    }
    if (reading == stable_) {
        candidate_.reset();
        return std::nullopt;
    }
    // A new candidate, or a clock that moved back before its start, restarts the timing at now.
    if (candidate_ != reading || candidateSince_ > now) {
        candidate_ = reading;
        candidateSince_ = now;
        return std::nullopt;
    }
    // With interval 3 and a candidate since 10, a reading at 12.5 waits and one at 13 confirms.
    if (now - candidateSince_ < interval_) {
        return std::nullopt;
    }
    stable_ = reading;
    candidate_.reset();
    return reading;
}

}  // namespace vexilo::session
