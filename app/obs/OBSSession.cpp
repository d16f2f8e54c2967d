/// \file
/// The obs-websocket session over QWebSocket: frames arrive as signals; the handshake reads them through a
/// small inbox that connect() awaits, and once identified they are matched to pending requests.
#include "app/obs/OBSSession.h"

#include <QNetworkProxy>
#include <QUrl>
#include <QUuid>
#include <QWebSocket>
#include <coroutine>
#include <deque>
#include <limits>
#include <utility>

#include "app/obs/OBSAuthentication.h"
#include "common/Json.h"

namespace vexilo::obs {

using common::booleanMember;
using common::compactJson;
using common::integerMember;
using common::objectMember;
using common::stringMember;
namespace {

// The handshake gets this long from just before open() until Identified; after that handshakeTimer
// closes the socket and drops the inbox with a timeout reason.
constexpr auto kHandshakeLimit = std::chrono::seconds(5);
// Each request gets this long from registration; requestTimer then completes it with a timeout,
// which does nothing if a response already removed it from pending_.
constexpr auto kRequestLimit = std::chrono::seconds(5);
// A larger message ends the connection as a receive failure would.
constexpr quint64 kMaximumMessageBytes = 16ULL * 1024 * 1024;

}  // namespace

/// Frames of the handshake in arrival order, or the transport's failure; connect() awaits the next one.
struct OBSSession::Handshake {
    // Decoded frames that connect() has not taken yet; an undecodable frame is queued as a failed
    // Reply and becomes that step's error.
    std::deque<Reply> frames;
    // Only the first failure is kept, and it is read only once frames runs empty, so frames that
    // arrived before a drop are still delivered in order.
    std::optional<OBSError> dropped;
    // The suspended connect() coroutine, if any; next() has one awaiter at a time.
    std::coroutine_handle<> waiter;

    void push(Reply frame) {
        frames.push_back(std::move(frame));
        wake();
    }
    void drop(OBSError error) {
        if (!dropped) {
            dropped = std::move(error);
        }
        wake();
    }
    void wake() {
        // The handle is cleared before resuming, so a resumed coroutine that awaits again installs
        // a fresh waiter instead of being resumed a second time by the same wake.
        if (const auto resumed = std::exchange(waiter, nullptr)) {
            resumed.resume();
        }
    }
    auto next() {
        struct Awaiter {
            Handshake& handshake;
            bool await_ready() const noexcept { return !handshake.frames.empty() || handshake.dropped; }
            void await_suspend(std::coroutine_handle<> waiting) { handshake.waiter = waiting; }
            Reply await_resume() {
                // Resumption comes only from push or drop, so an empty queue here means a failure
                // has been recorded.
                if (handshake.frames.empty()) {
                    return Unexpected(*handshake.dropped);
                }
                Reply frame = std::move(handshake.frames.front());
                handshake.frames.pop_front();
                return frame;
            }
        };
        return Awaiter{*this};
    }
};

OBSSession::OBSSession(platform::Clock& clock) : clock_(clock) {}

OBSSession::~OBSSession() {
    if (socket_ != nullptr) {
        // Signals are cut first so deleting the socket cannot reach the lambdas that call into
        // this half-destroyed session.
        QObject::disconnect(socket_, nullptr, this, nullptr);
        delete socket_;
    }
}

QCoro::Task<Expected<void, OBSError>> OBSSession::connect(int port, std::string password) {
    // Ends any earlier connection and bumps generation_, so its signals, timers and pending
    // requests no longer touch this attempt.
    disconnect();
    if (port < 1 || port > 65535) {
        co_return Unexpected(failure("OBS WebSocket 端口无效。"));
    }
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setProxy(QNetworkProxy::NoProxy);
    socket->setMaxAllowedIncomingFrameSize(kMaximumMessageBytes);
    socket->setMaxAllowedIncomingMessageSize(kMaximumMessageBytes);
    socket_ = socket;
    // Every lambda and timer below captures this value; once disconnect() increments generation_
    // they compare unequal and return.
    const std::uint64_t generation = generation_;
    auto handshake = std::make_shared<Handshake>();
    // While handshake_ is set, onFrame and onDropped feed the inbox instead of the request path.
    handshake_ = handshake;
    QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                     [this, generation](const QString& text) { onFrame(generation, text.toUtf8()); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this,
                     [this, generation](const QByteArray& bytes) { onFrame(generation, bytes); });
    // error and disconnected can both fire for one failure; the inbox keeps the first reason, and
    // after identification connectionLost runs once because it clears receiving_.
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, generation, socket] { onDropped(generation, socket->errorString()); });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, generation, socket] {
        // A clean close leaves errorString empty, so a fixed reason is used.
        onDropped(generation, socket->errorString().isEmpty()
                                  ? QStringLiteral("The WebSocket connection closed.")
                                  : socket->errorString());
    });

    // Shared with the timer task, which may outlive this coroutine; set to true when the handshake
    // ends, so the timer leaves a working or failed-over socket alone.
    auto finished = std::make_shared<bool>(false);
    // The timer holds the session through a QPointer, so it simply returns if the session is
    // destroyed first.
    handshakeTimer(this, clock_, generation, finished);
    socket->open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));

    auto fail = [&finished](OBSError error) {
        *finished = true;
        return Unexpected(std::move(error));
    };
    // The first frame must be Hello (op 0); a transport drop or an undecodable frame comes back as
    // the error instead.
    const Reply hello = co_await handshake->next();
    if (!hello) {
        co_return fail(hello.error());
    }
    const auto identify = identification(*hello, password);
    if (!identify) {
        co_return fail(failure("OBS WebSocket 握手格式不正确。"));
    }
    socket->sendTextMessage(QString::fromStdString(compactJson({{"op", 1}, {"d", *identify}})));

    // Only Identified (op 2) is accepted; any other decodable frame counts as failed
    // authentication.
    const Reply identified = co_await handshake->next();
    if (!identified) {
        co_return fail(identified.error());
    }
    if (integerMember(*identified, "op") != 2) {
        co_return fail(failure("OBS WebSocket 身份验证失败。"));
    }
    *finished = true;
    // A disconnect() during the awaits may leave queued frames that still let the handshake
    // succeed; the bumped generation turns that success into cancellation.
    if (generation != generation_) {
        co_return Unexpected(OBSCancellation{});
    }
    // Clearing handshake_ and setting receiving_ switches onFrame to matching responses against
    // pending_.
    handshake_.reset();
    receiving_ = true;
    co_return {};
}

QCoro::Task<Reply> OBSSession::request(std::string requestType, Json requestData) {
    if (socket_ == nullptr) {
        co_return Unexpected(failure("OBS 尚未连接。"));
    }
    // The upper-case UUID without braces is the requestId that responseOf returns to find this
    // entry.
    const std::string requestID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    const std::string message = compactJson({{"op", 6},
                                             {"d",
                                              {{"requestType", requestType},
                                               {"requestId", requestID},
                                               {"requestData", std::move(requestData)}}}});
    const std::uint64_t generation = generation_;
    auto completion = std::make_shared<account::SharedResult<Reply>>();
    // Registered before sending, so a send failure, response, timeout or disconnect all settle
    // through this one entry; complete() removes it, so only the first of them counts.
    pending_.emplace(requestID, completion);
    const bool sent = socket_->state() == QAbstractSocket::ConnectedState &&
                      socket_->sendTextMessage(QString::fromStdString(message)) > 0;
    if (!sent) {
        complete(requestID, Unexpected(failure("OBS 请求发送失败。")));
    }
    // Started even after an immediate send failure; complete() then finds no entry and does
    // nothing.
    requestTimer(this, clock_, requestID, requestType);

    Reply reply = co_await completion->wait();
    // A success that arrives after disconnect or reconnect is discarded as cancellation; failures
    // pass through unchanged.
    if (reply && generation != generation_) {
        co_return Unexpected(OBSCancellation{});
    }
    co_return reply;
}

void OBSSession::disconnect() {
    ++generation_;
    receiving_ = false;
    const auto handshake = std::exchange(handshake_, nullptr);
    if (QWebSocket* socket = std::exchange(socket_, nullptr)) {
        // Signals are cut before close() so the socket's own disconnected signal is not taken as a
        // lost connection; deleteLater defers deletion to the event loop.
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        socket->flush();
        socket->deleteLater();
    }
    failPending(failure("OBS 连接已关闭。"));
    // Last: the resumed connect() may start over with this session.
    if (handshake) {
        handshake->drop(OBSSystemError{"The WebSocket connection was closed."});
    }
}

void OBSSession::failPending(const OBSError& error) {
    // The map is emptied before settling, so a continuation that starts a new request adds to a
    // fresh pending_ rather than the one being iterated.
    for (auto& [requestID, completion] : std::exchange(pending_, {})) {
        completion->settle(Unexpected(error));
    }
}

Reply OBSSession::decode(const QByteArray& frame) {
    Json message;
    try {
        message = Json::parse(frame.constBegin(), frame.constEnd());
    } catch (const Json::exception& error) {
        // A syntax error, and also a number no double holds (out_of_range).
        return Unexpected(OBSSystemError{error.what()});
    }
    if (!message.is_object()) {
        return Unexpected(failure("OBS 返回了无效 JSON。"));
    }
    return message;
}

std::optional<Json> OBSSession::identification(const Json& hello, std::string_view password) {
    const Json* helloData = objectMember(hello, "d");
    if (integerMember(hello, "op") != 0 || helloData == nullptr) {
        return std::nullopt;
    }
    // eventSubscriptions 0 asks for no events; receive() ignores everything except op 7 anyway.
    Json identify = {{"rpcVersion", 1}, {"eventSubscriptions", 0}};
    if (const Json* challenge = objectMember(*helloData, "authentication")) {
        const auto salt = stringMember(*challenge, "salt");
        const auto text = stringMember(*challenge, "challenge");
        // A challenge missing salt or challenge text sends Identify without authentication,
        // leaving the verdict to the server.
        if (salt && text) {
            identify["authentication"] = obsAuthentication(password, *salt, *text);
        }
    }
    return identify;
}

std::optional<std::pair<std::string, Reply>> OBSSession::responseOf(const Json& message) {
    const Json* data = objectMember(message, "d");
    if (integerMember(message, "op") != 7 || data == nullptr) {
        return std::nullopt;
    }
    const auto requestID = stringMember(*data, "requestId");
    const Json* status = objectMember(*data, "requestStatus");
    if (!requestID || status == nullptr) {
        return std::nullopt;
    }
    // Only an explicit true is success; a missing or non-boolean result is treated as failure.
    if (booleanMember(*status, "result") == true) {
        const Json* responseData = objectMember(*data, "responseData");
        return std::pair<std::string, Reply>(*requestID,
                                             responseData != nullptr ? *responseData : Json::object());
    }
    const std::string requestType = stringMember(*data, "requestType").value_or("request");
    const auto statusCode = integerMember(*status, "code");
    // A missing code, or one outside int range such as 2^40, is reported as -1.
    const int code = statusCode && *statusCode >= std::numeric_limits<int>::min() &&
                             *statusCode <= std::numeric_limits<int>::max()
                         ? static_cast<int>(*statusCode)
                         : -1;
    return std::pair<std::string, Reply>(
        *requestID, Unexpected(OBSFailure{
                        "OBS " + requestType + " 失败（" + std::to_string(code) + "），请检查 OBS 输出状态。",
                        requestType, code}));
}

void OBSSession::receive(const Json& message) {
    // Events, malformed messages and responses whose id is no longer pending are dropped silently.
    if (auto response = responseOf(message)) {
        complete(response->first, std::move(response->second));
    }
}

void OBSSession::onFrame(std::uint64_t generation, const QByteArray& frame) {
    if (generation != generation_) {
        return;
    }
    // During the handshake every frame goes to the inbox in arrival order, even an undecodable
    // one; connect() decides what it means.
    if (const auto handshake = handshake_) {
        handshake->push(decode(frame));
        return;
    }
    // After connectionLost() cleared receiving_, later frames from the same socket are ignored.
    if (!receiving_) {
        return;
    }
    const Reply message = decode(frame);
    if (!message) {
        connectionLost();
        return;
    }
    receive(*message);
}

void OBSSession::onDropped(std::uint64_t generation, const QString& reason) {
    if (generation != generation_) {
        return;
    }
    if (const auto handshake = handshake_) {
        handshake->drop(OBSSystemError{reason.toStdString()});
        return;
    }
    // connectionLost clears receiving_, so the second signal of the same drop does nothing.
    if (receiving_) {
        connectionLost();
    }
}

void OBSSession::connectionLost() {
    // socket_ stays set, so connected() is still true until disconnect(); new requests then fail
    // to send because the socket is no longer connected, or time out.
    receiving_ = false;
    failPending(failure("OBS 连接已断开，请停止视频后重试。"));
    if (onConnectionLost) {
        onConnectionLost();
    }
}

void OBSSession::complete(const std::string& requestID, Reply reply) {
    // extract removes the entry before settling, so a late timeout or a duplicate response for the
    // same id finds nothing.
    auto entry = pending_.extract(requestID);
    if (entry) {
        entry.mapped()->settle(std::move(reply));
    }
}

QCoro::Task<> OBSSession::handshakeTimer(QPointer<OBSSession> session, platform::Clock& clock,
                                         std::uint64_t generation, std::shared_ptr<bool> finished) {
    co_await clock.sleep(kHandshakeLimit);
    // Returns when the handshake ended, the session is gone, or a disconnect or reconnect has
    // moved to another generation.
    if (*finished || session == nullptr || session->generation_ != generation ||
        session->socket_ == nullptr) {
        co_return;
    }
    // Closing may also emit disconnected, whose onDropped drops the inbox too; whichever drop
    // comes first supplies the error connect() sees.
    session->socket_->close(QWebSocketProtocol::CloseCodeGoingAway);
    if (const auto handshake = session->handshake_) {
        handshake->drop(OBSSystemError{"The OBS WebSocket handshake timed out; the connection was closed."});
    }
}

QCoro::Task<> OBSSession::requestTimer(QPointer<OBSSession> session, platform::Clock& clock,
                                       std::string requestID, std::string requestType) {
    co_await clock.sleep(kRequestLimit);
    if (session != nullptr) {
        session->complete(requestID, Unexpected(failure("OBS 请求超时：" + requestType)));
    }
}

}  // namespace vexilo::obs
