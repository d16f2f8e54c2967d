/// \file
/// A realtime transport against the fake provider on the test's thread, with a fake clock and a fake
/// language recogniser: the callbacks are recorded, connections are numbered in the order the transport
/// makes them (the local channel first), and the event loop runs while a test waits.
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
#include "app/session/QwenSessionConfiguration.h"
#include "app/session/RealtimeProvider.h"
#include "vexilo/platform/FakeClock.h"
#include "vexilo/platform/FakeLanguageRecognizer.h"

namespace vexilo::session::testing {

using namespace std::chrono_literals;
using nlohmann::json;
using vexilo::testing::FakeProvider;
using vexilo::testing::ProviderScript;

using Issued = Expected<account::ProviderCredentials, account::AccountError>;

/// A hook's answer, as a plain coroutine (GCC 12 mishandles coroutine lambdas with captures).
inline QCoro::Task<Issued> issue(Issued answer) {
    co_return answer;
}
/// A connected hook that counts its calls.
inline QCoro::Task<> countCall(std::shared_ptr<int> calls) {
    ++*calls;
    co_return;
}

class TransportTest : public ::testing::Test {
  protected:
    TransportTest() {
        transport->onEvent = [this](const std::string& speaker, const json& event) {
            events.emplace_back(speaker, event);
        };
        transport->onAudio = [this](const QByteArray& pcm, int rate) { audio.emplace_back(pcm, rate); };
        transport->onStatus = [this](const std::string& status) { statuses.push_back(status); };
    }
    ~TransportTest() override {
        stop();
        for (int i = 0; i < 10 && clock.sleepers() > 0; ++i) {
            clock.advance(30s);
        }
        EXPECT_EQ(clock.sleepers(), 0U);
        settle();
    }

    /// Valid credentials with this key and no hooks.
    static account::ProviderCredentials credentials(const std::string& key = "sk-first-key") {
        account::ProviderCredentials credentials;
        credentials.apiKey = key;
        credentials.workspaceID = "ws-test-1";
        credentials.region = "cn-beijing";
        credentials.model = "qwen3-livetranslate-flash-realtime";
        return credentials;
    }

    Expected<void, SessionError> start(json settings = json::object(),
                                       account::ProviderCredentials with = credentials()) {
        return vexilo::testing::runTask(transport->start(std::move(settings), std::move(with)));
    }
    void stop() { vexilo::testing::runTask(transport->stop()); }

    /// Starts `on` (the fixture's transport by default) in the background; `result` is set when the
    /// start has returned.
    QCoro::Task<> startInBackground(json settings, account::ProviderCredentials with,
                                    std::optional<Expected<void, SessionError>>& result,
                                    std::shared_ptr<RealtimeProvider> on = nullptr) {
        auto starting = (on ? on : transport)->start(std::move(settings), std::move(with));
        result.emplace(co_await std::move(starting));
    }

    /// The first frame (the configuration) of connection `index`.
    json configuration(std::size_t index) const {
        return json::parse(provider.connection(index).frames.at(0).bytes.toStdString());
    }
    bool hasStatus(const std::string& text) const {
        return std::count(statuses.begin(), statuses.end(), text) > 0;
    }
    /// The synthetic announcements of the other party's language, in order.
    std::vector<std::string> announced() const {
        std::vector<std::string> languages;
        for (const auto& [speaker, event] : events) {
            if (event.value("type", "") == "translator.remote_language") {
                EXPECT_EQ(speaker, "remote");
                languages.push_back(event.at("language").get<std::string>());
            }
        }
        return languages;
    }
    /// A remote transcription delta of 12 letters, sent on connection `index`.
    void sayOnRemote(std::size_t index, const std::string& item, bool completed = false) {
        provider.send(index, json{{"type", completed ? "conversation.item.input_audio_transcription.completed"
                                                     : "conversation.item.input_audio_transcription.delta"},
                                  {"item_id", item},
                                  {completed ? "transcript" : "delta", "bonjour madam"}});
    }

    /// 16 kHz 16-bit mono, every byte `fill`.
    static QByteArray pcm(int bytes, char fill) { return QByteArray(bytes, fill); }

    // First: the fake provider's TLS needs the application object.
    QCoreApplication& application = vexilo::testing::qtApplication();
    platform::FakeClock clock;
    FakeProvider provider;
    std::shared_ptr<platform::FakeLanguageRecognizer> recognizer =
        std::make_shared<platform::FakeLanguageRecognizer>();
    std::shared_ptr<RealtimeProvider> transport =
        RealtimeProvider::make(ProviderEndpoint::loopback(provider.origin(), provider.authority()),
                               recognizer, clock, *QThread::currentThread());
    std::vector<std::pair<std::string, json>> events;
    std::vector<std::pair<QByteArray, int>> audio;
    std::vector<std::string> statuses;
};

}  // namespace vexilo::session::testing
