/// \file
/// One obs-websocket 5 client session on loopback: the Hello/Identify handshake with its authentication,
/// requests matched to their responses by identifier, and the receive loop. Main thread only; every task
/// it starts holds it weakly and acts only while its connection (`generation`) is still current.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "account/client/SharedResult.h"
#include "app/obs/OBSError.h"
#include "vexilo/platform/Clock.h"
#include "vexilo/platform/Expected.h"

class QWebSocket;

namespace vexilo::obs {

using Json = nlohmann::json;
using Reply = Expected<Json, OBSError>;

class OBSSession final : public QObject {
  public:
    explicit OBSSession(platform::Clock& clock);
    ~OBSSession() override;

    /// Called once when an identified connection drops or sends what cannot be read; the pending requests
    /// have failed by then.
    std::function<void()> onConnectionLost;

    /// One connection attempt to ws://127.0.0.1:port; on success the session is identified and receives.
    QCoro::Task<Expected<void, OBSError>> connect(int port, std::string password);
    /// Sends one request and returns its response data (an empty object when the response has none).
    QCoro::Task<Reply> request(std::string requestType, Json requestData = Json::object());
    /// Closes the connection, if any, and fails every pending request with "OBS 连接已关闭。".
    void disconnect();
    /// Completes every pending request with `error`.
    void failPending(const OBSError& error);

    /// Whether a connection exists (it may have dropped since; requests then fail or time out).
    bool connected() const { return socket_ != nullptr; }
    std::uint64_t generation() const { return generation_; }
    std::size_t pendingCount() const { return pending_.size(); }

    /// One received frame as a JSON object.
    static Reply decode(const QByteArray& frame);
    /// The Identify data that answers a Hello message (op 0), authenticated with `password` when the Hello
    /// carries a challenge; nothing when the message is no Hello.
    static std::optional<Json> identification(const Json& hello, std::string_view password);
    /// The request id and outcome of a RequestResponse message (op 7): its response data (an empty object
    /// without any) or its failure; nothing for any other message.
    static std::optional<std::pair<std::string, Reply>> responseOf(const Json& message);

  private:
    struct Handshake;
    using Completion = std::shared_ptr<account::SharedResult<Reply>>;

    void receive(const Json& message);
    void onFrame(std::uint64_t generation, const QByteArray& frame);
    void onDropped(std::uint64_t generation, const QString& reason);
    void connectionLost();
    /// Removes `requestID` from `pending_` and completes it, when it is still there.
    void complete(const std::string& requestID, Reply reply);

    static QCoro::Task<> handshakeTimer(QPointer<OBSSession> session, platform::Clock& clock,
                                        std::uint64_t generation, std::shared_ptr<bool> finished);
    static QCoro::Task<> requestTimer(QPointer<OBSSession> session, platform::Clock& clock,
                                      std::string requestID, std::string requestType);

    platform::Clock& clock_;
    QWebSocket* socket_ = nullptr;
    /// The handshake in progress on the current socket; null once identified.
    std::shared_ptr<Handshake> handshake_;
    /// Whether the receive loop of the identified connection still runs.
    bool receiving_ = false;
    std::map<std::string, Completion> pending_;
    std::uint64_t generation_ = 0;
};

}  // namespace vexilo::obs
