/// \file
/// A transport that records the audio it is given and is never started; the test delivers its events, audio
/// and status through the callbacks the controller installed.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/session/TranslationTransport.h"

namespace vexilo::session::testing {

/// Records what the controller sends; start and stop are never called before the session's start exists.
class FakeTransport final : public TranslationTransport {
  public:
    QCoro::Task<Expected<void, SessionError>> start(nlohmann::json, account::ProviderCredentials) override {
        co_return Expected<void, SessionError>{};
    }
    void sendPCM(QByteArray pcm, std::string_view speaker) override {
        const std::scoped_lock locked(lock_);
        sent_.emplace_back(std::string(speaker), std::move(pcm));
    }
    QCoro::Task<> stop() override { co_return; }

    std::vector<std::pair<std::string, QByteArray>> sent() {
        const std::scoped_lock locked(lock_);
        return sent_;
    }

  private:
    std::mutex lock_;
    std::vector<std::pair<std::string, QByteArray>> sent_;
};

}  // namespace vexilo::session::testing
