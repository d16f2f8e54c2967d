/// \file
/// A stand-in for the main application in tests: a real bridge server on "account.sock" whose operation,
/// given by the test, runs on a thread of its own, so the test's thread may block on sockets and processes.
#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "account/bridge/PlatformAppBridge.h"

class QObject;
class QThread;

namespace vexilo::account::testing {

/// Creates the process's QCoreApplication on first use (tests have no main of their own).
void ensureCoreApplication();

/// Runs the calling thread's event loop until `task` is done and returns its value (QCoro::waitFor needs a
/// default-constructible value, which Expected is not). A task that throws ends the wait and fails the test
/// with the exception's text.
template <class T>
T awaitResult(QCoro::Task<T> task) {
    std::optional<T> result;
    std::optional<std::string> thrown;
    QCoro::waitFor([](QCoro::Task<T> awaited, std::optional<T>& out,
                      std::optional<std::string>& error) -> QCoro::Task<> {
        try {
            out.emplace(co_await awaited);
        } catch (const std::exception& exception) {
            error = exception.what();
        } catch (...) {
            error = "an exception of no standard type";
        }
    }(std::move(task), result, thrown));
    if (thrown) {
        throw std::runtime_error("the awaited task threw: " + *thrown);
    }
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
