/// \file
/// The probe's first look at WhatsApp: a fresh process's first accessibility calls may outlast their
/// time-outs on a busy machine and miss a stand-in that runs, so a read that finds nothing is tried again
/// while the process it looks for runs, for up to 20 s; without one it answers at once.
#pragma once

#include <chrono>
#include <functional>

#include "WaitUntil.h"

namespace vexilo::probe {

inline constexpr std::chrono::seconds kStandInLimit(20);

/// The first answer of `read` that holds, or its last answer once `running` says no or the limit passed.
template <class Read>
auto readWhileRunning(const std::function<bool()>& running, Read read) -> decltype(read()) {
    decltype(read()) found;
    static_cast<void>(
        testing::waitUntil([&] { return (found = read()) || !running(); }, kStandInLimit, testing::kNoPump));
    return found;
}

}  // namespace vexilo::probe
