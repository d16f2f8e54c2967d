// The stall policy over timelines: audio buffers every 100 ms (or with gaps), text events, and the
// watchdog's check once a second; each case lists the seconds at which a recovery is asked for.
#include <gtest/gtest.h>

#include <vector>

#include "app/session/ModelStallPolicy.h"

namespace vexilo::session {
namespace {

struct Timeline {
    const char* name;
    // Peak and RMS given to the policy with every buffer of this timeline.
    int peak;
    double rms;
    int audioFromMs;
    // The first buffer arrives here, then one every audioEveryMs up to audioUntilMs.
    int audioUntilMs;  // the last buffer, inclusive
    // Must be a multiple of 100, since the loop only visits 100 ms steps.
    int audioEveryMs;
    std::vector<int> textAtMs;
    // The timeline runs to this time, with a check at each whole second up to it.
    int checkUntilMs;
    std::vector<int> expectedRecoveriesMs;
};

// The shown cases put the loudness line at peak above 1200 and RMS above 400. These values sit
// well clear of it.
constexpr int kLoudPeak = 9000;
constexpr double kLoudRms = 2500;

/// Runs the timeline in 100 ms steps; within a step the buffer comes first, then text, then the check.
std::vector<int> recoveriesOf(const Timeline& timeline) {
    ModelStallPolicy policy;
    std::vector<int> recoveries;
    // Converts to fractional seconds, so 28100 ms becomes 28.1 s.
    const auto at = [](int ms) { return ModelStallPolicy::Seconds(ms / 1000.0); };
    for (int ms = 0; ms <= timeline.checkUntilMs; ms += 100) {
        // Buffers fall at audioFromMs plus whole multiples of audioEveryMs. With 4000 ms spacing
        // from 0, that is 0, 4000, 8000 and so on.
        if (ms >= timeline.audioFromMs && ms <= timeline.audioUntilMs &&
            (ms - timeline.audioFromMs) % timeline.audioEveryMs == 0) {
            policy.observe(timeline.peak, timeline.rms, at(ms));
        }
        for (int textMs : timeline.textAtMs) {
            if (textMs == ms) {
                policy.receivedText(at(ms));
            }
        }
        // Checks run only on whole seconds, so a recovery time is always a multiple of 1000.
        if (ms % 1000 == 0 && policy.needsRecovery(at(ms))) {
            recoveries.push_back(ms);
        }
    }
    return recoveries;
}

// The cases show a recovery needs loud audio for more than 30 s with no text. After three
// recoveries none follows until text arrives.
TEST(ModelStallPolicy, AsksForRecoveryOnlyAfterThirtySecondsOfLoudAudioWithoutText) {
    // Audio from 100 s is checked at 130 s after exactly 30 s, which gives no recovery; 131 s is
    // the first. Later recoveries come 31 s after the last, and text restarts the count: text at
    // 10 s gives 41 s. A gap of 4 s between buffers starts a new stretch, while 3 s does not.
    // Audio ending 3 s before a check gives no recovery; ending 2.9 s before still does.
    const Timeline timelines[] = {
        {"31 s of loud audio", kLoudPeak, kLoudRms, 100'000, 131'000, 100, {}, 131'000, {131'000}},
        {"the next recovery needs another 30 s",
         kLoudPeak,
         kLoudRms,
         100'000,
         170'000,
         100,
         {},
         170'000,
         {131'000, 162'000}},
        {"three recoveries, then none until text, then three more",
         kLoudPeak,
         kLoudRms,
         0,
         300'000,
         100,
         {150'000},
         300'000,
         {31'000, 62'000, 93'000, 181'000, 212'000, 243'000}},
        {"a text event 10 s in moves the window",
         kLoudPeak,
         kLoudRms,
         0,
         60'000,
         100,
         {10'000},
         80'000,
         {41'000}},
        {"peak 1200 is quiet", 1200, kLoudRms, 0, 60'000, 100, {}, 60'000, {}},
        {"rms 400 is quiet", kLoudPeak, 400, 0, 60'000, 100, {}, 60'000, {}},
        {"just above both thresholds is loud", 1201, 400.5, 0, 60'000, 100, {}, 60'000, {31'000}},
        {"4 s gaps begin a new stretch at every buffer",
         kLoudPeak,
         kLoudRms,
         0,
         120'000,
         4'000,
         {},
         120'000,
         {}},
        {"3 s gaps keep one stretch",
         kLoudPeak,
         kLoudRms,
         0,
         120'000,
         3'000,
         {},
         120'000,
         {31'000, 62'000, 93'000}},
        {"audio that stopped 3 s before the check", kLoudPeak, kLoudRms, 0, 28'000, 100, {}, 90'000, {}},
        {"audio that stopped 2.9 s before the check",
         kLoudPeak,
         kLoudRms,
         0,
         28'100,
         100,
         {},
         90'000,
         {31'000}},
    };
    // The timeline's name is printed with any mismatch, to tell the cases apart.
    for (const auto& timeline : timelines) {
        EXPECT_EQ(recoveriesOf(timeline), timeline.expectedRecoveriesMs) << timeline.name;
    }
}

}  // namespace
}  // namespace vexilo::session
