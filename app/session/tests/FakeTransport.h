/// \file
/// A transport that records the audio it is given and whose starts and stops end as the test scripts them;
/// the test delivers its events, audio and status through the callbacks the controller installed.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ScriptedStep.h"
#include "app/session/TranslationTransport.h"

namespace vexilo::session::testing {

class FakeTransport final : public TranslationTransport {
  public:
    QCoro::Task<Expected<void, SessionError>> start(nlohmann::json settings,
                                                    account::ProviderCredentials credentials) override {
        startedWith.push_back(std::move(settings));
        keys.push_back(credentials.apiKey);
        co_await starting.wait();
        if (starting.failure) {
            co_return Unexpected(SessionError(SystemFailure{*starting.failure}));
        }
        ++running;
        co_return Expected<void, SessionError>{};
    }
    void sendPCM(QByteArray pcm, std::string_view speaker) override {
        const std::scoped_lock locked(lock_);
        sent_.emplace_back(std::string(speaker), std::move(pcm));
    }
    QCoro::Task<> stop() override {
        co_await stopping.wait();
        running = 0;
    }

    std::vector<std::pair<std::string, QByteArray>> sent() {
        const std::scoped_lock locked(lock_);
        return sent_;
    }

    ScriptedStep starting;
    ScriptedStep stopping;
    std::vector<nlohmann::json> startedWith;
    std::vector<std::string> keys;
    /// Connections up since the last stop.
    int running = 0;

  private:
    std::mutex lock_;
    std::vector<std::pair<std::string, QByteArray>> sent_;
};

}  // namespace vexilo::session::testing
