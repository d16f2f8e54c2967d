/// \file
/// The socket's signals feed an inbox and resume whichever coroutine waits. Qt refuses messages over the
/// provider message limit itself (closing with 1009), so no larger message is ever buffered.
#include "app/session/ProviderSocket.h"

#include <QNetworkProxy>
#include <QTimer>
#include <QWebSocket>
#include <string>

#include "app/session/ProviderMessages.h"

namespace vexilo::session {
namespace {

// Messages the peer sends while nobody reads are kept up to this many bytes; beyond it the peer is flooding.
constexpr qsizetype kInboxLimitBytes = 2 * ProviderMessages::kMaximumBytes;
// A send completes once no more than this is waiting in the socket, so a slow connection holds audio back
// in the channel's bounded queue rather than in an unbounded socket buffer.
constexpr qint64 kSendBacklogBytes = 64 * 1024;
// How long a closed connection may take to finish its closing handshake before it is dropped.
constexpr int kClosingGraceMilliseconds = 2000;

SystemFailure closedFailure(const QWebSocket& socket) {
    if (socket.error() != QAbstractSocket::UnknownSocketError) {
        return {socket.errorString().toStdString()};
    }
    return {"The WebSocket connection was closed (code " + std::to_string(socket.closeCode()) + ")."};
}

}  // namespace

ProviderSocket::ProviderSocket(const QNetworkRequest& request, const QSslConfiguration& tls)
    : socket_(std::make_unique<QWebSocket>()) {
    QWebSocket& socket = *socket_;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.setSslConfiguration(tls);
    socket.setMaxAllowedIncomingMessageSize(ProviderMessages::kMaximumBytes);
    QObject::connect(&socket, &QWebSocket::connected, &signals_, [this] {
        open_ = true;
        wake(connectWaiter_);
    });
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &signals_,
                     [this](const QString& message) { take(message.toUtf8()); });
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, &signals_,
                     [this](const QByteArray& message) { take(message); });
    QObject::connect(&socket, &QWebSocket::bytesWritten, &signals_, [this] {
        if (socket_->bytesToWrite() <= kSendBacklogBytes) {
            wake(sender_);
        }
    });
    QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &signals_,
                     [this] { end(SessionError(closedFailure(*socket_))); });
    QObject::connect(&socket, &QWebSocket::disconnected, &signals_, [this] {
        // Qt closes with 1009 when the peer sends a message over the limit.
        end(socket_->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData
                ? ProviderMessages::malformed()
                : SessionError(closedFailure(*socket_)));
    });
    socket.open(request);
}

ProviderSocket::~ProviderSocket() {
    QObject::disconnect(socket_.get(), nullptr, &signals_, nullptr);
    QWebSocket* socket = socket_.release();
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    // A close frame already sent gets its answer; a connection that lingers is dropped.
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kClosingGraceMilliseconds, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

QCoro::Task<Expected<void, SessionError>> ProviderSocket::connected() {
    while (!open_ && !ended_) {
        co_await Park{connectWaiter_};
    }
    if (!open_ || closedHere_) {
        co_return Unexpected(*ended_);
    }
    co_return Expected<void, SessionError>();
}

QCoro::Task<Expected<void, SessionError>> ProviderSocket::send(QByteArray text) {
    if (ended_) {
        co_return Unexpected(*ended_);
    }
    if (!open_) {
        co_return Unexpected(SessionError(SystemFailure{"The WebSocket is not connected."}));
    }
    socket_->sendTextMessage(QString::fromUtf8(text));
    while (!ended_ && socket_->bytesToWrite() > kSendBacklogBytes) {
        co_await Park{sender_};
    }
    if (ended_) {
        co_return Unexpected(*ended_);
    }
    co_return Expected<void, SessionError>();
}

QCoro::Task<Expected<nlohmann::json, SessionError>> ProviderSocket::receive() {
    while (true) {
        if (closedHere_) {
            co_return Unexpected(*ended_);
        }
        if (!inbox_.empty()) {
            const QByteArray message = std::move(inbox_.front());
            inbox_.pop_front();
            inboxBytes_ -= message.size();
            co_return ProviderMessages::read(message);
        }
        if (ended_) {
            co_return Unexpected(*ended_);
        }
        co_await Park{receiver_};
    }
}

void ProviderSocket::close(QWebSocketProtocol::CloseCode code) {
    if (closedHere_) {
        return;
    }
    closedHere_ = true;
    if (!ended_) {
        ended_ = SessionError(
            SystemFailure{"The WebSocket connection was closed (code " + std::to_string(code) + ")."});
    }
    inbox_.clear();
    inboxBytes_ = 0;
    if (socket_->state() == QAbstractSocket::ConnectedState) {
        socket_->close(code);
    } else {
        socket_->abort();
    }
    wakeAll();
}

void ProviderSocket::wake(std::coroutine_handle<>& slot) {
    if (const auto waiter = std::exchange(slot, nullptr)) {
        waiter.resume();
    }
}

void ProviderSocket::wakeAll() {
    // Taken out first: a resumed coroutine may let go of the last reference to this socket, and the others
    // still suspended keep it alive only until they are resumed.
    std::coroutine_handle<> waiters[] = {std::exchange(connectWaiter_, nullptr),
                                         std::exchange(receiver_, nullptr), std::exchange(sender_, nullptr)};
    for (const auto waiter : waiters) {
        if (waiter) {
            waiter.resume();
        }
    }
}

void ProviderSocket::take(QByteArray message) {
    if (closedHere_) {
        return;
    }
    inboxBytes_ += message.size();
    inbox_.push_back(std::move(message));
    if (inboxBytes_ > kInboxLimitBytes) {
        end(ProviderMessages::malformed());
        close(QWebSocketProtocol::CloseCodeTooMuchData);
        return;
    }
    wake(receiver_);
}

void ProviderSocket::end(SessionError reason) {
    if (!ended_) {
        ended_ = std::move(reason);
    }
    wakeAll();
}

}  // namespace vexilo::session
