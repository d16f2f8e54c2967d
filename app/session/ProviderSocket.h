/// \file
/// One WebSocket connection to the realtime provider, awaited from coroutines: connect, send a text frame,
/// receive one JSON message, close with a code.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkRequest>
#include <QObject>
#include <QSslConfiguration>
#include <QWebSocketProtocol>
#include <coroutine>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/session/SessionError.h"
#include "vexilo/platform/Expected.h"

class QWebSocket;

namespace vexilo::session {

/// Used only on the thread that made it, by one receiver and one sender at a time; whoever awaits it keeps
/// it alive. Messages that arrive while nobody receives are kept in order. Once closed here, every wait
/// fails at once; once ended by the peer, the messages already in are still handed out first.
class ProviderSocket {
  public:
    /// Opens at once, without a proxy, verifying the peer against `tls`.
    ProviderSocket(const QNetworkRequest& request, const QSslConfiguration& tls);
    ~ProviderSocket();
    ProviderSocket(const ProviderSocket&) = delete;
    ProviderSocket& operator=(const ProviderSocket&) = delete;

    /// Completes when the upgrade has been accepted; fails with the platform's error when the connection
    /// ends first.
    QCoro::Task<Expected<void, SessionError>> connected();
    /// Sends one text frame and completes when the socket has taken it (its outgoing backlog is small).
    QCoro::Task<Expected<void, SessionError>> send(QByteArray text);
    /// The next message as a JSON object (ProviderMessages::read).
    QCoro::Task<Expected<nlohmann::json, SessionError>> receive();
    /// Ends the connection with `code`: a close frame when connected, otherwise the connection is dropped.
    /// Pending and later waits fail at once. Safe at any time, more than once.
    void close(QWebSocketProtocol::CloseCode code);

  private:
    /// Suspends until wake() resumes the handle kept in `slot`.
    struct Park {
        std::coroutine_handle<>& slot;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { slot = waiter; }
        void await_resume() const noexcept {}
    };
    static void wake(std::coroutine_handle<>& slot);
    void wakeAll();
    void take(QByteArray message);
    void end(SessionError reason);

    std::unique_ptr<QWebSocket> socket_;
    std::deque<QByteArray> inbox_;
    qsizetype inboxBytes_ = 0;
    bool open_ = false;
    bool closedHere_ = false;
    std::optional<SessionError> ended_;
    std::coroutine_handle<> connectWaiter_;
    std::coroutine_handle<> receiver_;
    std::coroutine_handle<> sender_;
    QObject signals_;  // context of the socket's connections; declared last so it goes first
};

}  // namespace vexilo::session
