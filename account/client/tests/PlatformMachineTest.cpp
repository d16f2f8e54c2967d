#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "account/client/PlatformMachine.h"
#include "common/Digest.h"
#include "vexilo/platform/FakeMachineIdSource.h"

using vexilo::account::PlatformMachine;
using vexilo::platform::FakeMachineIdSource;

namespace {

class CountingSource final : public vexilo::platform::MachineIdSource {
  public:
    std::optional<std::string> machineId() const override {
        ++reads;
        return "0123456789ABCDEF0123456789abcdef";
    }
    mutable std::atomic<int> reads{0};
};

}  // namespace

TEST(PlatformMachine, IdentifierIsMacAndTheDigestOfThePrefixAndTheLowerCaseId) {
    PlatformMachine machine(std::make_unique<FakeMachineIdSource>("5A0C1E2F3B4D5E6F7A8B9C0D1E2F3A4B"));
    const auto identifier = machine.identifier();
    ASSERT_TRUE(identifier);
    EXPECT_EQ(identifier->size(), 68u);
    EXPECT_EQ(*identifier, "mac-" + vexilo::common::sha256Hex(
                                        "Pelumbrax-hostkey-gen2-domain:5a0c1e2f3b4d5e6f7a8b9c0d1e2f3a4b"));
}

TEST(PlatformMachine, MissingOrEmptySourceIsUnavailable) {
    for (const std::optional<std::string>& raw :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        PlatformMachine machine(std::make_unique<FakeMachineIdSource>(raw));
        const auto identifier = machine.identifier();
        ASSERT_FALSE(identifier);
        EXPECT_EQ(identifier.error().code, "machine_identifier_unavailable");
    }
}

TEST(PlatformMachine, SourceIsReadOnceEvenFromSeveralThreadsAtOnce) {
    auto source = std::make_unique<CountingSource>();
    const CountingSource& counter = *source;
    PlatformMachine machine(std::move(source));
    std::vector<std::thread> threads;
    std::vector<std::string> seen(8);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] { seen[i] = machine.identifier().value(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter.reads.load(), 1);
    for (const auto& identifier : seen) {
        EXPECT_EQ(identifier, seen.front());
    }
}
