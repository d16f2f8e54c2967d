/// \file
/// The local bridge server of the main application: serves the browser host on "account.sock", one request
/// and one reply per connection, and hands every request to the account client's bridge operation.
#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <variant>

#include "account/client/PlatformError.h"
#include "vexilo/platform/Expected.h"

class QObject;

namespace vexilo::account {

namespace detail {
struct BridgeServer;
}

/// The account client's bridge operation: takes one request object and always yields a reply object.
using BridgeOperation = std::function<QCoro::Task<nlohmann::json>(nlohmann::json request)>;

/// Why the server did not start: an account error code, or the file system's error for the socket folder.
struct BridgeStartError {
    std::variant<PlatformError, std::error_code> cause;
    std::string description() const;
};

class PlatformAppBridge {
  public:
    /// `operation` is called on `context`'s thread (the account client's), once per request read intact.
    /// `context` must outlive the bridge.
    PlatformAppBridge(QObject* context, BridgeOperation operation);
    /// The application's one bridge server, over the shared account client: created on first use on the main
    /// thread, never released. The browser host never calls it.
    static PlatformAppBridge& shared();

    /// Stops serving.
    ~PlatformAppBridge();
    PlatformAppBridge(const PlatformAppBridge&) = delete;
    PlatformAppBridge& operator=(const PlatformAppBridge&) = delete;

    /// Creates the socket and starts serving; does nothing while already serving. "another_app_instance"
    /// when another instance serves (or is starting to serve) the same folder. Call from the owner's thread.
    Expected<void, BridgeStartError> start();
    /// Stops accepting, ends the connections in service and removes the socket file. Call from the owner's
    /// thread.
    void stop();

    /// Test seam: the accept call of the accept loop (default accept4), so a test can inject errors.
    using AcceptFunction = std::function<int(int listener)>;
    void setAcceptFunction(AcceptFunction accept);
    /// Test seam: how long after it was accepted a connection's whole request must have arrived (default
    /// PlatformSocket::kTimeout). Applies from the next start.
    void setRequestTimeLimit(std::chrono::milliseconds limit);

    /// The most connections in service at once; further clients wait in the listen backlog.
    static constexpr int kMaximumConnections = 8;

  private:
    QObject* context_;
    BridgeOperation operation_;
    AcceptFunction accept_;
    std::chrono::milliseconds requestTimeLimit_;
    std::shared_ptr<detail::BridgeServer> server_;
};

}  // namespace vexilo::account
