/// \file
/// The one loop that asks again and again until something is ready: an attempt, then a pause on the
/// clock, until an attempt answers or a deadline passes.
#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <optional>
#include <type_traits>

#include "vexilo/platform/Clock.h"

namespace vexilo::platform {

/// A deadline for a poll whose limit is the attempts it counts itself.
inline constexpr std::chrono::steady_clock::duration kNoDeadline = std::chrono::steady_clock::duration::max();

/// Awaits `attempt(number)` (numbered from 1; it yields a QCoro::Task of an optional answer) until it
/// answers, sleeping `step` on `clock` between attempts. An attempt without an answer that ends at or
/// past `deadline` (on clock.uptime()) ends the poll without one; the attempt is never cut short.
template <typename Attempt>
auto pollUntil(Clock& clock, std::chrono::steady_clock::duration deadline, std::chrono::milliseconds step,
               Attempt attempt) -> std::invoke_result_t<Attempt&, int> {
    for (int number = 1;; ++number) {
        auto answer = co_await attempt(number);
        if (answer || clock.uptime() >= deadline) {
            co_return answer;
        }
        co_await clock.sleep(step);
    }
}

}  // namespace vexilo::platform
