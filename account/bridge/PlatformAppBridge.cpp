/// \file
/// The local bridge server: single-instance start, the accept loop with its peer check and permits, and the
/// three stages of a connection (read on a worker, answer on the owner's thread, write on a worker).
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
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "account/bridge/PlatformSocket.h"
#include "vexilo/platform/Paths.h"
#include "vexilo/platform/UniqueDescriptor.h"

namespace vexilo::account {

using platform::UniqueDescriptor;

namespace {

constexpr int kBackOffMilliseconds = 100;

/// Connection permits that stop() can close for good, so the accept loop never stays blocked on them.
class Permits {
  public:
    explicit Permits(int count) : available_(count) {}

    /// Waits for a permit; false once closed.
    bool acquire() {
        std::unique_lock guard(mutex_);
        changed_.wait(guard, [this] { return closed_ || available_ > 0; });
        if (closed_) {
            return false;
        }
        --available_;
        return true;
    }
    void release() {
        {
            std::lock_guard guard(mutex_);
            ++available_;
        }
        changed_.notify_one();
    }
    void close() {
        {
            std::lock_guard guard(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int available_;
    bool closed_ = false;
};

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

Unexpected<BridgeStartError> failure(const char* code) {
    return Unexpected{BridgeStartError{PlatformError{code}}};
}

}  // namespace

std::string BridgeStartError::description() const {
    if (const auto* platformError = std::get_if<PlatformError>(&cause)) {
        return platformError->errorDescription();
    }
    return std::get<std::error_code>(cause).message();
}

// Threads: the accept loop is one plain thread blocked in poll/accept; reading a request and writing its
// reply run on `workers`. The bridge operation runs on the owner's (the account client's) thread: a worker
// that has read a request intact posts it there as a queued call, the coroutine started there awaits the
// operation, and its reply goes back to a worker as a write job. A connection's descriptor and permit belong
// to its Connection object, which whichever stage holds it last releases.
namespace detail {

struct BridgeServer : std::enable_shared_from_this<BridgeServer> {
    using AcceptFunction = PlatformAppBridge::AcceptFunction;
    static constexpr int kMaximumConnections = PlatformAppBridge::kMaximumConnections;

    BridgeServer(QObject* owner, BridgeOperation bridgeOperation, AcceptFunction acceptCall,
                 std::filesystem::path path, UniqueDescriptor instanceLock, UniqueDescriptor listeningSocket)
        : context(owner),
          operation(std::move(bridgeOperation)),
          accept(std::move(acceptCall)),
          socketPath(std::move(path)),
          lock(std::move(instanceLock)),
          listener(std::move(listeningSocket)),
          stopSignal(::eventfd(0, EFD_CLOEXEC)) {
        workers.setMaxThreadCount(kMaximumConnections);
    }

    void run();
    /// Waits on the listener (or, with `backOff`, just for the pause); false once stop() was asked.
    bool waitForListener(bool backOff) const;
    void serve(UniqueDescriptor connection);
    void shutdown();

    void track(int descriptor) {
        std::lock_guard guard(mutex);
        inService.insert(descriptor);
    }
    /// Closes under the lock so that shutdown() never touches a descriptor number already reused.
    void closeConnection(int descriptor) {
        {
            std::lock_guard guard(mutex);
            inService.erase(descriptor);
            ::close(descriptor);
        }
        permits.release();
    }

    QObject* const context;
    const BridgeOperation operation;
    const AcceptFunction accept;
    const std::filesystem::path socketPath;
    UniqueDescriptor lock;
    UniqueDescriptor listener;
    UniqueDescriptor stopSignal;
    std::atomic<bool> stopping{false};
    Permits permits{kMaximumConnections};
    std::mutex mutex;
    std::set<int> inService;
    QThreadPool workers;
    std::thread acceptLoop;
};

}  // namespace detail

namespace {

/// One accepted connection in service: owns its descriptor and permit until the last stage lets go of it.
struct Connection : std::enable_shared_from_this<Connection> {
    Connection(std::shared_ptr<detail::BridgeServer> owner, UniqueDescriptor socket)
        : server(std::move(owner)), descriptor(socket.release()) {
        server->track(descriptor);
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
    const BridgeOperation operation = connection->server->operation;
    const nlohmann::json reply = co_await operation(std::move(request));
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

void readRequest(const std::shared_ptr<Connection>& connection) {
    PlatformSocket::secure(connection->descriptor);
    auto request = PlatformSocket::receive(connection->descriptor);
    if (!request) {
        return;
    }
    QMetaObject::invokeMethod(
        connection->server->context,
        [connection, request = std::move(*request)] { answer(connection, request); }, Qt::QueuedConnection);
}

}  // namespace

bool detail::BridgeServer::waitForListener(bool backOff) const {
    std::array<pollfd, 2> watched{pollfd{stopSignal.get(), POLLIN, 0}, pollfd{listener.get(), POLLIN, 0}};
    const nfds_t count = backOff ? 1 : 2;
    while (::poll(watched.data(), count, backOff ? kBackOffMilliseconds : -1) < 0 && errno == EINTR) {
    }
    return !stopping;
}

void detail::BridgeServer::run() {
    bool backOff = false;
    while (waitForListener(backOff)) {
        backOff = false;
        UniqueDescriptor connection(accept(listener.get()));
        if (!connection.valid()) {
            // Only stop() ends the loop; a lack of descriptors or memory gets a pause before the next try.
            backOff = !retryAtOnce(errno);
            continue;
        }
        if (!peerIsThisUser(connection.get())) {
            continue;
        }
        if (!permits.acquire()) {
            return;
        }
        serve(std::move(connection));
    }
}

void detail::BridgeServer::serve(UniqueDescriptor socket) {
    auto connection = std::make_shared<Connection>(shared_from_this(), std::move(socket));
    workers.start([connection] { readRequest(connection); });
}

void detail::BridgeServer::shutdown() {
    stopping = true;
    const std::uint64_t one = 1;
    static_cast<void>(::write(stopSignal.get(), &one, sizeof(one)));
    permits.close();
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
      accept_([](int listener) { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }) {}

PlatformAppBridge::~PlatformAppBridge() {
    stop();
}

void PlatformAppBridge::setAcceptFunction(AcceptFunction accept) {
    accept_ = std::move(accept);
}

bool PlatformAppBridge::isServing() const {
    return server_ != nullptr;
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
        return failure("app_unavailable");
    }
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        return failure(errno == EWOULDBLOCK ? "another_app_instance" : "app_unavailable");
    }
    sockaddr_un address{};
    if (!PlatformSocket::address(socketPath, address)) {
        return failure("app_unavailable");
    }
    UniqueDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener.valid()) {
        return failure("app_unavailable");
    }
    struct stat existing {};
    if (::lstat(socketPath.c_str(), &existing) == 0 && PlatformSocket::connect(socketPath)) {
        return failure("another_app_instance");
    }
    ::unlink(socketPath.c_str());
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(socketPath.c_str(), 0600) != 0 || ::listen(listener.get(), kMaximumConnections) != 0) {
        return failure("app_unavailable");
    }
    auto server = std::make_shared<detail::BridgeServer>(context_, operation_, accept_, socketPath,
                                                         std::move(lock), std::move(listener));
    if (!server->stopSignal.valid()) {
        return failure("app_unavailable");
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
