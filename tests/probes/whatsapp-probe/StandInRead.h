/// \file
/// The probe's look at WhatsApp: what a read finds, shown whole however busy the machine (the product's own
/// time limits are kept by the tests that read in their own process). A fresh process may still miss a
/// stand-in that has just started, so a read that finds nothing is tried again while the process it looks
/// for runs, for up to 20 s; without one it answers at once.
#pragma once

#include <chrono>
#include <functional>

#include "WaitUntil.h"
#include "app/whatsapp/overlay/WhatsAppAccess.h"

namespace vexilo::probe {

inline constexpr std::chrono::seconds kStandInLimit(20);
inline constexpr std::chrono::seconds kPatientCallTimeout(5);

/// This session's WhatsApp, each call waiting up to 5 s and a walk up to 20 s.
inline whatsapp::WhatsAppAccess& patientAccess() {
    static auto* access = new whatsapp::WhatsAppAccess(whatsapp::WhatsAppAccess::shared().desktop(),
                                                       {.callTimeout = kPatientCallTimeout,
                                                        .focusTimeout = kPatientCallTimeout,
                                                        .walkBudget = kStandInLimit,
                                                        .voiceControlsTimeout = kPatientCallTimeout});
    return *access;
}

/// The first answer of `read` that holds, or its last answer once `running` says no or the limit passed.
template <class Read>
auto readWhileRunning(const std::function<bool()>& running, Read read) -> decltype(read()) {
    decltype(read()) found;
    static_cast<void>(
        testing::waitUntil([&] { return (found = read()) || !running(); }, kStandInLimit, testing::kNoPump));
    return found;
}

}  // namespace vexilo::probe
