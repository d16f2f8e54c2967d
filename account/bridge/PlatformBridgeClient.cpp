/// \file
/// The local bridge client: builds the request, runs the socket exchange on a worker thread, reads the
/// envelope.
#include "account/bridge/PlatformBridgeClient.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <memory>

#include "account/bridge/PlatformSocket.h"
#include "common/Json.h"

namespace vexilo::account {
namespace {

using Reply = Expected<nlohmann::json, AccountError>;

constexpr int kExchangeThreads = 16;

/// Threads for the blocking exchanges. A call may wait up to the 100-second time-out, so these are kept apart
/// from Qt's global pool, and there are enough of them that calls in flight rarely queue behind each other.
QThreadPool& exchangePool() {
    static QThreadPool* const pool = [] {
        auto* created =
            new QThreadPool;  // NOLINT(cppcoreguidelines-owning-memory): process-wide, never released
        created->setMaxThreadCount(kExchangeThreads);
        return created;
    }();
    return *pool;
}

}  // namespace

nlohmann::json PlatformBridgeClient::request(const std::string& action, nlohmann::json payload,
                                             const std::optional<std::string>& account) {
    nlohmann::json object{{"action", action}, {"payload", std::move(payload)}};
    if (account) {
        object["account_id"] = *account;
    }
    return object;
}

Reply PlatformBridgeClient::result(nlohmann::json reply) {
    const auto ok = reply.find("ok");
    const auto found = reply.find("result");
    if (ok != reply.end() && ok->is_boolean() && ok->get<bool>() && found != reply.end() &&
        found->is_object()) {
        return std::move(*found);
    }
    if (auto code = common::stringMember(reply, "code")) {
        return Unexpected{PlatformError{std::move(*code)}};
    }
    return Unexpected{PlatformError{"invalid_response"}};
}

Reply PlatformBridgeClient::exchange(const nlohmann::json& request) {
    auto socket = PlatformSocket::connect(PlatformSocket::path());
    if (!socket) {
        return Unexpected{socket.error()};
    }
    if (auto sent = PlatformSocket::send(request, socket->get()); !sent) {
        return Unexpected{sent.error()};
    }
    auto reply = PlatformSocket::receive(socket->get());
    if (!reply) {
        return reply;
    }
    return result(std::move(*reply));
}

QCoro::Task<Reply> PlatformBridgeClient::call(std::string action, nlohmann::json payload,
                                              std::optional<std::string> account) const {
    auto promise = std::make_shared<QPromise<Reply>>();
    QFuture<Reply> future = promise->future();
    promise->start();
    exchangePool().start([promise, object = request(action, std::move(payload), account)] {
        promise->addResult(exchange(object));
        promise->finish();
    });
    co_return co_await future;
}

}  // namespace vexilo::account
