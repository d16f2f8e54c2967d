// The voice hooks replaced on one thread while bridge threads copy and call them: built on its own so that
// it also runs under ThreadSanitizer (VEXILO_TSAN) without instrumenting the rest of the tree.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "account/client/PlatformVoiceBridge.h"

namespace vexilo::account {
namespace {

constexpr int kReplacements = 3000;
constexpr int kCallers = 4;

TEST(VoiceHooks, ReplacedOnOneThreadWhileBridgeThreadsCallThem) {
    std::atomic<bool> replacing{true};
    std::atomic<long> handled{0};
    std::atomic<long> cancelled{0};

    std::vector<std::thread> callers;
    for (int caller = 0; caller < kCallers; ++caller) {
        callers.emplace_back([&] {
            while (replacing.load()) {
                if (const auto handler = PlatformVoiceBridge::handler()) {
                    auto reply = handler(common::JsonObject{{"command", "poll"}}, "user-1");
                    static_cast<void>(reply);
                }
                if (const auto cancel = PlatformVoiceBridge::cancel()) {
                    auto done = cancel();
                    static_cast<void>(done);
                }
            }
        });
    }

    // Replaces for a fixed number of rounds, and on until the callers have reached both hooks at least once.
    for (int round = 0; round < kReplacements || handled.load() == 0 || cancelled.load() == 0; ++round) {
        // Each hook owns state that dies with it: a caller's copy must keep it alive while it runs.
        auto label = std::make_shared<std::string>("hook " + std::to_string(round));
        if (round % 5 == 4) {
            PlatformVoiceBridge::setHandler({});
            PlatformVoiceBridge::setCancel({});
            continue;
        }
        PlatformVoiceBridge::setHandler([label, &handled](common::JsonObject payload, std::string account)
                                            -> QCoro::Task<Expected<common::JsonObject, AccountError>> {
            handled += static_cast<long>(label->size() + account.size());
            co_return common::JsonObject{{"label", *label}, {"payload", payload}};
        });
        PlatformVoiceBridge::setCancel([label, &cancelled]() -> QCoro::Task<> {
            cancelled += static_cast<long>(label->size());
            co_return;
        });
    }
    replacing = false;
    for (auto& caller : callers) {
        caller.join();
    }
    PlatformVoiceBridge::setHandler({});
    PlatformVoiceBridge::setCancel({});

    EXPECT_FALSE(PlatformVoiceBridge::handler());
    EXPECT_FALSE(PlatformVoiceBridge::cancel());
}

}  // namespace
}  // namespace vexilo::account
