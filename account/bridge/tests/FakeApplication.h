/// \file
/// A stand-in for the main application in tests: a real bridge server on "account.sock" whose operation,
/// given by the test, runs on a thread of its own, so the test's thread may block on sockets and processes.
#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "account/bridge/PlatformAppBridge.h"

class QObject;
class QThread;

namespace vexilo::account::testing {

/// Creates the process's QCoreApplication on first use (tests have no main of their own).
void ensureCoreApplication();

/// Runs the calling thread's event loop until `task` is done and returns its value (QCoro::waitFor needs a
/// default-constructible value, which Expected is not).
template <class T>
T awaitResult(QCoro::Task<T> task) {
    std::optional<T> result;
    QCoro::waitFor([](QCoro::Task<T> awaited, std::optional<T>& out) -> QCoro::Task<> {
        out.emplace(co_await awaited);
    }(std::move(task), result));
    return std::move(*result);
}

class FakeApplication {
  public:
    /// `operation` runs on the application's thread, once per request.
    explicit FakeApplication(BridgeOperation operation);
    ~FakeApplication();
    FakeApplication(const FakeApplication&) = delete;
    FakeApplication& operator=(const FakeApplication&) = delete;

    /// Starts or stops the bridge on the application's thread and waits for it.
    Expected<void, BridgeStartError> start();
    void stop();
    /// Runs `change` on the application's thread before the next start (for example a test seam).
    void configure(const std::function<void(PlatformAppBridge&)>& change);

  private:
    std::unique_ptr<QThread> thread_;
    QObject* context_;
    std::unique_ptr<PlatformAppBridge> bridge_;
};

}  // namespace vexilo::account::testing
