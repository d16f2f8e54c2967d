/// \file
/// A provider channel against the fake provider on the test's thread, with a fake clock: the channel's
/// callbacks are recorded, time moves only when a test advances it, and the event loop runs while a test
/// waits for what the fake or the channel does.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EventLoopWaits.h"
#include "FakeProvider.h"
#include "QtTestApplication.h"
#include "app/session/QwenChannel.h"
#include "vexilo/platform/FakeClock.h"
#include "vexilo/platform/UnixTime.h"

namespace vexilo::session::testing {

using namespace std::chrono_literals;
using nlohmann::json;
using vexilo::testing::FakeProvider;
using vexilo::testing::ProviderScript;

inline constexpr char kApiKey[] = "sk-fake-provider-secret-key";

/// What a channel is made with, apart from its callbacks.
struct ChannelPlan {
    std::string target = "en";
    bool speech = false;
    bool cloneVoice = false;
    std::optional<std::string> presetVoice;
};

/// A plan translating into English.
inline ChannelPlan englishPlan(bool speech, bool cloneVoice, std::optional<std::string> presetVoice = {}) {
    return {"en", speech, cloneVoice, std::move(presetVoice)};
}

class ChannelTest : public ::testing::Test {
  protected:
    ~ChannelTest() override {
        if (channel) {
            stop();
        }
        for (const auto& status : statuses) {
            EXPECT_EQ(status.find(kApiKey), std::string::npos) << status;
        }
        // Sleepers left by timers that were cancelled wake, find their flag and end: no frame is left.
        for (int i = 0; i < 10 && clock.sleepers() > 0; ++i) {
            clock.advance(30s);
        }
        EXPECT_EQ(clock.sleepers(), 0U);
        settle();
    }

    /// Valid credentials without an expiry.
    static account::ProviderCredentials credentials() {
        account::ProviderCredentials credentials;
        credentials.apiKey = kApiKey;
        credentials.workspaceID = "ws-test-1";
        credentials.region = "cn-beijing";
        credentials.model = "qwen3-livetranslate-flash-realtime";
        return credentials;
    }

    std::shared_ptr<QwenChannel> make(account::ProviderCredentials with = credentials(),
                                      ChannelPlan plan = {}) {
        channel = QwenChannel::make(
            std::move(with), plan.target, plan.speech, plan.cloneVoice, plan.presetVoice,
            [this](const json& event) { events.push_back(event); },
            [this](const QByteArray& pcm) { audio.push_back(pcm); },
            [this](const std::string& status) { statuses.push_back(status); },
            ProviderEndpoint::loopback(provider.origin(), provider.authority()), clock,
            *QThread::currentThread());
        return channel;
    }

    Expected<void, SessionError> start() { return vexilo::testing::runTask(channel->start()); }
    /// Stops the channel. A provider left without answering the finish (a test that failed half-way) would
    /// hold the stop for good, since its guard runs on the test's clock: after a while the clock moves on,
    /// so the guard ends it.
    void stop() {
        bool stopped = false;
        auto stopping = stopInBackground(stopped);
        if (!waitUntil([&] { return stopped; }, 30s)) {
            EXPECT_TRUE(waitUntil([&] {
                clock.advance(1s);
                return stopped;
            })) << "the stop ended by its guard";
        }
    }

    /// Starts stopping the channel; `stopped` turns true when the stop has returned.
    QCoro::Task<> stopInBackground(bool& stopped) {
        co_await channel->stop();
        stopped = true;
    }

    /// Makes and starts a channel, expecting success.
    void startRunning(ChannelPlan plan = {}) {
        make(credentials(), std::move(plan));
        const auto started = start();
        ASSERT_TRUE(started) << started.error().description();
    }

    bool hasStatus(const std::string& text) const {
        return std::find(statuses.begin(), statuses.end(), text) != statuses.end();
    }
    /// The fake has seen `count` frames on connection `index`.
    bool framesArrived(std::size_t index, std::size_t count) const {
        return provider.connectionCount() > index && provider.connection(index).frames.size() >= count;
    }

    /// 16 kHz 16-bit mono of one value repeated, marked with `tag` in its first sample.
    static QByteArray pcm(int bytes, std::int16_t value, std::int16_t tag = 0) {
        QByteArray chunk(bytes, '\0');
        for (int i = 0; i + 1 < bytes; i += 2) {
            const auto sample = static_cast<std::uint16_t>(i == 0 ? tag : value);
            chunk[i] = static_cast<char>(sample & 0xff);
            chunk[i + 1] = static_cast<char>(sample >> 8);
        }
        return chunk;
    }

    // First: the fake provider's TLS needs the application object.
    QCoreApplication& application = vexilo::testing::qtApplication();
    platform::FakeClock clock;
    FakeProvider provider;
    std::shared_ptr<QwenChannel> channel;
    std::vector<json> events;
    std::vector<QByteArray> audio;
    std::vector<std::string> statuses;
};

}  // namespace vexilo::session::testing
