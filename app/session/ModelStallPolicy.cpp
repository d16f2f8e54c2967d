/// \file
/// The stall decision: loudness thresholds, the speech gap, the 30 s window and the recovery budget.
#include "app/session/ModelStallPolicy.h"

#include <algorithm>

namespace vexilo::session {
namespace {

using Seconds = ModelStallPolicy::Seconds;

// A buffer is loud only above both levels; quieter audio is room noise, not speech the provider should hear.
constexpr int kQuietPeak = 1200;
constexpr double kQuietRms = 400;
constexpr Seconds kSpeechGap{3};
constexpr Seconds kStallWindow{30};
constexpr int kMaximumRecoveries = 3;

}  // namespace

void ModelStallPolicy::observe(int peak, double rms, Seconds now) {
    if (peak <= kQuietPeak || rms <= kQuietRms) {
        return;
    }
    if (!lastSignal_ || now - *lastSignal_ > kSpeechGap) {
        speechSince_ = now;
    }
    lastSignal_ = now;
}

void ModelStallPolicy::receivedText(Seconds now) {
    lastText_ = now;
    recoveries_ = 0;
}

bool ModelStallPolicy::needsRecovery(Seconds now) {
    const bool loudAudioArriving = lastSignal_ && now - *lastSignal_ < kSpeechGap;
    const bool textOverdue = now - std::max(speechSince_, lastText_) > kStallWindow;
    if (!loudAudioArriving || !textOverdue || recoveries_ >= kMaximumRecoveries) {
        return false;
    }
    ++recoveries_;
    speechSince_ = now;
    return true;
}

}  // namespace vexilo::session
