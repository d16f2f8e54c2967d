/// \file
/// When a provider session that hears sustained speech but returns no text should be reconnected: after
/// 30 s of loud audio without a text event, at most three times between two text events.
#pragma once

#include <chrono>
#include <optional>

namespace vexilo::session {

/// A value kept and guarded by its provider channel. Every time is the clock's uptime (Clock::uptime()) in
/// seconds, which a change of the wall clock cannot move.
class ModelStallPolicy {
  public:
    using Seconds = std::chrono::duration<double>;

    /// Takes the levels of one audio buffer going up to the provider: `peak` its largest absolute 16-bit
    /// sample, `rms` its root mean square. Only loud buffers count; a gap of more than 3 s between two loud
    /// buffers begins a new stretch of speech.
    void observe(int peak, double rms, Seconds now);
    /// A transcription or translation text arrived: the 30 s start again and three recoveries are allowed.
    void receivedText(Seconds now);
    /// True when loud audio is still arriving and neither text nor a recovery came in the last 30 s, and
    /// fewer than three recoveries were asked for since the last text; counts the recovery when true.
    bool needsRecovery(Seconds now);

  private:
    Seconds speechSince_{0};  // start of the current stretch of loud audio, or the last recovery
    std::optional<Seconds> lastSignal_;
    Seconds lastText_{0};
    int recoveries_ = 0;  // since the last text
};

}  // namespace vexilo::session
