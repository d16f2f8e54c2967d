/// \file
/// The local bridge server: single-instance start, the accept loop that also gathers the requests, and the
/// answer on the owner's thread.
#include "account/bridge/PlatformAppBridge.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QObject>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "account/bridge/IncomingFrame.h"
#include "account/bridge/PlatformSocket.h"
#include "common/JsonFrame.h"
#include "vexilo/platform/Paths.h"
#include "vexilo/platform/UniqueDescriptor.h"
#include "vexilo/platform/WakeUpEvent.h"

namespace vexilo::account {

using platform::clearWakeUps;
using platform::postWakeUp;
using platform::UniqueDescriptor;

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kBackOff{100};
/// Larger request bodies are parsed on a worker, so that parsing one does not hold up accepting.
constexpr std::size_t kLargestBodyParsedInline = 64 * 1024;

bool peerIsThisUser(int descriptor) {
    ucred peer{};
    socklen_t length = sizeof(peer);
    return ::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
}

/// Errors after which accepting again at once is right: a signal, or a client that left before we took it.
bool retryAtOnce(int error) {
    return error == EINTR || error == ECONNABORTED || error == EPROTO || error == EAGAIN ||
           error == EWOULDBLOCK;
}

Unexpected<BridgeStartError> startFailure(const char* code) {
    return Unexpected{BridgeStartError{PlatformError{code}}};
}

struct Connection;

/// A connection whose request is still arriving, with the time by which all of it must have come.
struct PendingRequest {
    std::shared_ptr<Connection> connection;
    IncomingFrame frame;
    SteadyClock::time_point deadline;
};

}  // namespace

std::string BridgeStartError::description() const {
    if (const auto* platformError = std::get_if<PlatformError>(&cause)) {
        return platformError->errorDescription();
    }
    return std::get<std::error_code>(cause).message();
}

// Threads: the accept loop is one plain thread that waits in poll on the listener and on every connection
// whose request is still arriving, so a slow or silent client never holds up the others. A request has one
// deadline, counted from accept: a client that trickles its bytes cannot keep its place for ever. A request
// read intact is posted to the owner's (the account client's) thread as a queued call; the coroutine started
// there awaits the bridge operation and writes what the socket takes at once, leaving a remainder that would
// block (and the parsing of a large request) to `workers`. A connection's descriptor and place belong to its
// Connection object, which whichever stage holds it last releases.
namespace detail {

struct BridgeServer : std::enable_shared_from_this<BridgeServer> {
    using AcceptFunction = PlatformAppBridge::AcceptFunction;
    static constexpr int kMaximumConnections = PlatformAppBridge::kMaximumConnections;

    BridgeServer(QObject* owner, BridgeOperation bridgeOperation, AcceptFunction acceptCall,
                 std::chrono::milliseconds timeLimit, std::filesystem::path path,
                 UniqueDescriptor instanceLock, UniqueDescriptor listeningSocket)
        : context(owner),
          operation(std::move(bridgeOperation)),
          accept(std::move(acceptCall)),
          requestTimeLimit(timeLimit),
          socketPath(std::move(path)),
          lock(std::move(instanceLock)),
          listener(std::move(listeningSocket)),
          wakeUp(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        workers.setMaxThreadCount(kMaximumConnections);
    }

    void run();
    /// Takes one connection from the listener into service, reading what its request has sent so far.
    void acceptOne(std::vector<PendingRequest>& reading, SteadyClock::time_point& pausedUntil);
    /// Reads what has arrived of a pending request; true while it is still incomplete.
    bool keepReading(PendingRequest& pending);
    void shutdown();

    /// Wakes the accept loop from its poll.
    void wake() const { postWakeUp(wakeUp.get()); }
    /// Takes a place for a connection in service; only the accept loop does.
    void admit(int descriptor) {
        std::lock_guard guard(mutex);
        inService.insert(descriptor);
        --freePlaces;
    }
    /// Closes under the lock so that shutdown() never touches a descriptor number already reused. Freeing the
    /// last place wakes the accept loop, which stopped watching the listener while none was free.
    void closeConnection(int descriptor) {
        {
            std::lock_guard guard(mutex);
            inService.erase(descriptor);
            ::close(descriptor);
        }
        if (freePlaces.fetch_add(1) == 0) {
            wake();
        }
    }

    QObject* const context;
    const BridgeOperation operation;
    const AcceptFunction accept;
    const std::chrono::milliseconds requestTimeLimit;
    const std::filesystem::path socketPath;
    UniqueDescriptor lock;
    UniqueDescriptor listener;
    UniqueDescriptor wakeUp;
    std::atomic<bool> stopping{false};
    std::atomic<int> freePlaces{kMaximumConnections};
    std::mutex mutex;
    std::set<int> inService;
    QThreadPool workers;
    std::thread acceptLoop;
};

}  // namespace detail

namespace {

/// One accepted connection in service: owns its descriptor and place until the last stage lets go of it.
struct Connection {
    Connection(std::shared_ptr<detail::BridgeServer> owner, UniqueDescriptor socket)
        : server(std::move(owner)), descriptor(socket.release()) {
        server->admit(descriptor);
    }
    ~Connection() { server->closeConnection(descriptor); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    std::shared_ptr<detail::BridgeServer> server;
    const int descriptor;
};

/// On the owner's thread: awaits the bridge operation and writes its reply. What the socket buffer takes at
/// once is written here; a remainder that would block goes to a worker.
QCoro::Task<> answer(std::shared_ptr<Connection> connection, nlohmann::json request) {
    const nlohmann::json reply = co_await connection->server->operation(std::move(request));
    auto& server = *connection->server;
    auto frame = PlatformSocket::encode(reply);
    if (server.stopping || !frame) {
        co_return;
    }
    const ssize_t written =
        ::send(connection->descriptor, frame->data(), frame->size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (written == static_cast<ssize_t>(frame->size()) ||
        (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        co_return;
    }
    frame->erase(0, static_cast<std::size_t>(std::max<ssize_t>(written, 0)));
    server.workers.start([connection, rest = std::move(*frame)] {
        static_cast<void>(PlatformSocket::transfer(connection->descriptor, rest));
    });
}

/// Parses a request read intact and hands it to the owner's thread; a body that is no JSON object closes
/// the connection without a reply.
void passToOwner(const std::shared_ptr<Connection>& connection, const std::string& body) {
    auto request = common::frame::parseObject(body);
    if (!request) {
        return;
    }
    QMetaObject::invokeMethod(
        connection->server->context,
        [connection, request = std::move(*request)]() mutable { answer(connection, std::move(request)); },
        Qt::QueuedConnection);
}

}  // namespace

bool detail::BridgeServer::keepReading(PendingRequest& pending) {
    switch (pending.frame.readAvailable(pending.connection->descriptor)) {
        case IncomingFrame::Progress::incomplete:
            return true;
        case IncomingFrame::Progress::complete:
            if (std::string body = pending.frame.takeBody(); body.size() <= kLargestBodyParsedInline) {
                passToOwner(pending.connection, body);
            } else {
                workers.start([connection = pending.connection, body = std::move(body)] {
                    passToOwner(connection, body);
                });
            }
            return false;
        case IncomingFrame::Progress::failed:
            return false;
    }
    return false;
}

void detail::BridgeServer::acceptOne(std::vector<PendingRequest>& reading,
                                     SteadyClock::time_point& pausedUntil) {
    UniqueDescriptor socket(accept(listener.get()));
    const auto now = SteadyClock::now();
    if (!socket.valid()) {
        // Only stop() ends the loop; a lack of descriptors or memory gets a pause before the next try.
        if (!retryAtOnce(errno)) {
            pausedUntil = now + kBackOff;
        }
        return;
    }
    if (!peerIsThisUser(socket.get())) {
        return;
    }
    PlatformSocket::applyTimeouts(socket.get());
    PendingRequest pending{
        std::make_shared<Connection>(shared_from_this(), std::move(socket)), {}, now + requestTimeLimit};
    if (keepReading(pending)) {
        reading.push_back(std::move(pending));
    }
}

void detail::BridgeServer::run() {
    std::vector<PendingRequest> reading;
    auto pausedUntil = SteadyClock::time_point::min();
    std::vector<pollfd> watched;
    while (!stopping) {
        auto now = SteadyClock::now();
        // While every place is taken, further clients wait in the listen backlog.
        const bool paused = pausedUntil > now;
        const bool acceptNow = !paused && freePlaces > 0;
        watched.assign({pollfd{wakeUp.get(), POLLIN, 0}, pollfd{acceptNow ? listener.get() : -1, POLLIN, 0}});
        auto nextDeadline = paused ? pausedUntil : SteadyClock::time_point::max();
        for (const auto& pending : reading) {
            watched.push_back(pollfd{pending.connection->descriptor, POLLIN, 0});
            nextDeadline = std::min(nextDeadline, pending.deadline);
        }
        const int timeout =
            nextDeadline == SteadyClock::time_point::max()
                ? -1
                : static_cast<int>(std::max<std::int64_t>(
                      std::chrono::ceil<std::chrono::milliseconds>(nextDeadline - now).count(), 0));
        if (::poll(watched.data(), watched.size(), timeout) < 0) {
            continue;  // a signal; nothing is ready
        }
        if (stopping) {
            break;
        }
        if (watched[0].revents != 0) {
            clearWakeUps(wakeUp.get());
        }
        now = SteadyClock::now();
        std::vector<PendingRequest> stillReading;
        for (std::size_t index = 0; index < reading.size(); ++index) {
            const bool ready = watched[index + 2].revents != 0;
            // What has arrived is read first: a request whose last bytes came in time is answered.
            if ((!ready || keepReading(reading[index])) && reading[index].deadline > now) {
                stillReading.push_back(std::move(reading[index]));
            }
        }
        reading = std::move(stillReading);
        if (watched[1].revents != 0) {
            acceptOne(reading, pausedUntil);
        }
    }
}

void detail::BridgeServer::shutdown() {
    stopping = true;
    wake();
    acceptLoop.join();
    ::shutdown(listener.get(), SHUT_RDWR);
    listener.reset();
    ::unlink(socketPath.c_str());
    lock.reset();  // only after the unlink: an instance starting now must not lose its fresh socket to us
    {
        std::lock_guard guard(mutex);
        for (const int descriptor : inService) {
            ::shutdown(descriptor, SHUT_RDWR);
        }
    }
    workers.waitForDone();
}

PlatformAppBridge::PlatformAppBridge(QObject* context, BridgeOperation operation)
    : context_(context),
      operation_(std::move(operation)),
      accept_([](int listener) { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }),
      requestTimeLimit_(PlatformSocket::kTimeout) {}

PlatformAppBridge::~PlatformAppBridge() {
    stop();
}

void PlatformAppBridge::setAcceptFunction(AcceptFunction accept) {
    accept_ = std::move(accept);
}

void PlatformAppBridge::setRequestTimeLimit(std::chrono::milliseconds limit) {
    requestTimeLimit_ = limit;
}

Expected<void, BridgeStartError> PlatformAppBridge::start() {
    if (server_) {
        return {};
    }
    const auto socketPath = PlatformSocket::path();
    const auto folder = socketPath.parent_path();
    if (!platform::createPrivateDirectories(folder) || ::chmod(folder.c_str(), 0700) != 0) {
        const int error = errno != 0 ? errno : ENOTDIR;
        return Unexpected{BridgeStartError{std::error_code(error, std::generic_category())}};
    }
    // Held for the server's life: two instances starting together cannot both probe, unlink and bind.
    UniqueDescriptor lock(::open((folder / "account.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.valid()) {
        return startFailure("app_unavailable");
    }
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        return startFailure(errno == EWOULDBLOCK ? "another_app_instance" : "app_unavailable");
    }
    sockaddr_un address{};
    if (!PlatformSocket::address(socketPath, address)) {
        return startFailure("app_unavailable");
    }
    UniqueDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener.valid()) {
        return startFailure("app_unavailable");
    }
    struct stat existing {};
    if (::lstat(socketPath.c_str(), &existing) == 0 && PlatformSocket::connect(socketPath)) {
        return startFailure("another_app_instance");
    }
    ::unlink(socketPath.c_str());
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(socketPath.c_str(), 0600) != 0 || ::listen(listener.get(), kMaximumConnections) != 0) {
        return startFailure("app_unavailable");
    }
    auto server = std::make_shared<detail::BridgeServer>(context_, operation_, accept_, requestTimeLimit_,
                                                         socketPath, std::move(lock), std::move(listener));
    if (!server->wakeUp.valid()) {
        return startFailure("app_unavailable");
    }
    server->acceptLoop = std::thread([raw = server.get()] { raw->run(); });
    server_ = std::move(server);
    return {};
}

void PlatformAppBridge::stop() {
    if (!server_) {
        return;
    }
    server_->shutdown();
    server_.reset();
}

}  // namespace vexilo::account
