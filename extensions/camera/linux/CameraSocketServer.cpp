/// \file
/// Accepting camera clients, reading their requests and frames, and handing queued frames to the sink.
#include "CameraSocketServer.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include "common/Json.h"
#include "vexilo/platform/ErrorText.h"
#include "vexilo/platform/Paths.h"
#include "vexilo/platform/WakeUpEvent.h"

namespace vexilo::camera {

// Each connection is held by shared_ptr, so the loop's `polled` snapshot and `pull` keep using it
// after `close` has erased it from `connections_`; its socket closes when the last holder drops
// it.
struct CameraSocketServer::Connection {
    // Taken from `nextClient_`, which only grows. It is the map key and the `CameraClient` id
    // given to the provider and the sink, so ascending ids give arrival order.
    std::uint64_t id = 0;
    platform::UniqueDescriptor socket;
    // Empty when `PeerProcess::ofSocket` fails; such a peer is then never authorised and
    // `clientRuns` answers false for it.
    std::optional<platform::PeerProcess> peer;
    /// Whether the peer is the authorised client, as seen when it connected.
    bool authorised = false;
    // Its size limit is set in `acceptOne` from `authorised`: `protocol::kMaximumMessageBytes` for
    // the authorised client, 4 KiB for everyone else.
    protocol::MessageReader reader;
    std::mutex writing;  // replies from the server thread, acknowledgements from the sink's queue
    // Guarded by the server's `mutex_`, not by `writing`. `readFrom` stops taking messages once it
    // holds `served_.queueCapacity` frames, and `pull` takes from the front.
    std::deque<PulledSample> queue;
    // Pre-incremented, so the first frame gets sequence number 1, the number echoed back in the
    // "acknowledged" message.
    std::uint64_t received = 0;
    // Set only by a successful "start" request; `std::exchange` in "stop" makes only this client's
    // first stop reach the sink.
    bool started = false;
};

namespace {

// While the listener is left out of the poll set, connecting clients queue here in the kernel.
constexpr int kBacklog = 16;

// The copy includes the terminating NUL, so the text must be strictly shorter than `sun_path`; a
// path exactly as long as the array is rejected.
bool fillAddress(const std::filesystem::path& path, sockaddr_un& address) {
    const std::string text = path.string();
    if (text.size() >= sizeof(address.sun_path)) {
        return false;
    }
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

/// Whether a host answers on the socket at `path`: one whose backlog is full (EAGAIN) listens too, and is
/// not waited for.
bool answers(const sockaddr_un& address) {
    // The probe is non-blocking so the check never waits. A stale socket with nobody listening
    // fails with another errno and counts as not answering, and the probe descriptor closes on
    // return.
    platform::UniqueDescriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    return probe.valid() &&
           (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 ||
            errno == EAGAIN);
}

// The one-second timeout is set on every accepted socket before it is stored.
void applySendTimeout(int descriptor) {
    // An acknowledgement or reply to a client that stopped reading must not hold the sink's queue for long.
    timeval timeout{1, 0};
    ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
}

}  // namespace

// Steps run in order: path length, folder, any existing file, bind, chmod, listen, eventfd. Every
// failure after `bind` unlinks the new socket file so no stale name is left behind.
Expected<std::unique_ptr<CameraSocketServer>, std::string> CameraSocketServer::listen(
    const std::filesystem::path& path) {
    sockaddr_un address{};
    if (!fillAddress(path, address)) {
        return Unexpected(path.string() + ": path too long for a socket");
    }
    // Whoever else may write the folder could replace the socket with one of their own.
    if (auto folder = platform::createRuntimeDirectories(path.parent_path()); !folder) {
        return Unexpected(folder.error());
    }
    struct stat status {};
    // `lstat` does not follow a symlink, so a link at the path counts as "not a socket". ENOENT on
    // unlink is tolerated in case the file vanished meanwhile.
    if (::lstat(path.c_str(), &status) == 0) {
        if (!S_ISSOCK(status.st_mode)) {
            return Unexpected(path.string() + " exists and is not a socket; remove it to start the camera");
        }
        if (answers(address)) {
            return Unexpected("another camera host already answers on " + path.string());
        }
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            return Unexpected(path.string() + ": " + platform::errorText(errno));
        }
    }
    // Non-blocking, so an `accept4` whose pending client has already gone returns at once instead
    // of stalling the loop.
    platform::UniqueDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener.valid() ||
        ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        return Unexpected(path.string() + ": " + platform::errorText(errno));
    }
    // Narrowed before it listens, so nobody else connects while its mode lets them.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(listener.get(), kBacklog) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        return Unexpected(path.string() + ": " + platform::errorText(error));
    }
    // The eventfd lets `stop` and `pull` interrupt the blocking poll; it is non-blocking so
    // clearing it never waits.
    platform::UniqueDescriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.valid()) {
        const int error = errno;
        ::unlink(path.c_str());
        return Unexpected("eventfd: " + platform::errorText(error));
    }
    return std::unique_ptr<CameraSocketServer>(
        new CameraSocketServer(path, std::move(listener), std::move(wake)));
}

CameraSocketServer::CameraSocketServer(std::filesystem::path path, platform::UniqueDescriptor listener,
                                       platform::UniqueDescriptor wake)
    : path_(std::move(path)), listener_(std::move(listener)), wake_(std::move(wake)) {}

CameraSocketServer::~CameraSocketServer() {
    // The thread is joined before the socket file is unlinked.
    stop();
    ::unlink(path_.c_str());
}

// `served_` is assigned before the thread starts, so `loop` reads it without a lock. Assigning to
// `thread_` while it is still joinable would call `std::terminate`, so this must be called only
// once.
void CameraSocketServer::start(Served served) {
    served_ = std::move(served);
    thread_ = std::thread([this] { loop(); });
    ::pthread_setname_np(thread_.native_handle(), "camera.socket");
}

// A second call returns at the `joinable` check. `stopping_` is set before the wake so the woken
// poll sees it. Connections are cleared after the join, and the provider is not told.
void CameraSocketServer::stop() {
    if (!thread_.joinable()) {
        return;
    }
    stopping_ = true;
    wake();
    thread_.join();
    std::lock_guard guard(mutex_);
    connections_.clear();
}

void CameraSocketServer::wake() {
    platform::postWakeUp(wake_.get());
}

// The poll set is rebuilt on each pass from the map. Slot 0 is the listener (fd -1 makes poll skip
// it), slot 1 is the eventfd, and slot `index + 2` matches `polled[index]`.
void CameraSocketServer::loop() {
    while (!stopping_) {
        std::vector<pollfd> watched{{-1, POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        std::vector<std::shared_ptr<Connection>> polled;
        {
            std::lock_guard guard(mutex_);
            // While the authorised client holds every place the listener is not watched: further clients
            // wait in the backlog. A place held by another peer may go to the authorised client.
            if (connections_.size() < kMaximumConnections || oldestOtherPeer()) {
                watched[0].fd = listener_.get();
            }
            for (const auto& [id, connection] : connections_) {
                // A full queue is not read: the client's further frames wait in its socket.
                const bool full = connection->queue.size() >= served_.queueCapacity;
                // With events 0, poll still reports POLLHUP and POLLERR, so a full client that
                // hangs up is still closed.
                watched.push_back({connection->socket.get(), static_cast<short>(full ? 0 : POLLIN), 0});
                polled.push_back(connection);
            }
        }
        // Any poll error other than EINTR ends the thread without closing the connections.
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // A wake from `pull` only forces this rebuild, which polls a queue that now has room for
        // POLLIN again.
        if (watched[1].revents != 0) {
            platform::clearWakeUps(wake_.get());
        }
        if (stopping_) {
            return;
        }
        for (std::size_t index = 0; index < polled.size(); ++index) {
            const short events = watched[index + 2].revents;
            if (events == 0) {
                continue;
            }
            // POLLIN wins, so data that arrived before a hangup is read first; the reader's
            // failure at end of stream then closes the connection.
            if ((events & POLLIN) != 0 ? !readFrom(polled[index])
                                       : (events & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                close(polled[index]->id);
            }
        }
        // Accepting after the reads lets places freed by closes in this pass go to the newcomer.
        if ((watched[0].revents & POLLIN) != 0) {
            acceptOne();
        }
    }
}

void CameraSocketServer::acceptOne() {
    platform::UniqueDescriptor socket(
        ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    // A failed accept, for example a client that already left, is ignored.
    if (!socket.valid()) {
        return;
    }
    auto connection = std::make_shared<Connection>();
    // The pidfd is opened now, while the peer is certainly connected, so a reused pid is caught later.
    connection->peer = platform::PeerProcess::ofSocket(socket.get());
    connection->authorised = connection->peer && connection->peer->isOurs(served_.authorizedClient);
    // Rejected before an id is assigned, so the provider never hears of it; the socket closes when
    // `socket` goes out of scope.
    if (!makeRoomFor(*connection)) {
        return;  // closed unanswered
    }
    // A peer that cannot feed the sink has no use for a large message, so none is read from it.
    connection->reader = protocol::MessageReader(connection->authorised ? protocol::kMaximumMessageBytes
                                                                        : kLargestMessageFromOthers);
    applySendTimeout(socket.get());
    connection->socket = std::move(socket);
    {
        std::lock_guard guard(mutex_);
        connection->id = nextClient_++;
    }
    // A refused client is dropped without a `disconnect` call; `TranslatorProvider::connect`
    // always returns true.
    if (!served_.provider->connect(CameraClient{connection->id})) {
        return;
    }
    std::lock_guard guard(mutex_);
    // Inserted only after `connect`, so the provider is called with no lock held and a refused
    // client never appears in the map.
    connections_.emplace(connection->id, std::move(connection));
}

// The lock is released before `close`, because `close` calls the provider's `disconnect`. When the
// server is full, a newcomer that is not authorised gets false, and so does an authorised one when
// every place is authorised.
bool CameraSocketServer::makeRoomFor(const Connection& newcomer) {
    std::optional<std::uint64_t> displaced;
    {
        std::lock_guard guard(mutex_);
        if (connections_.size() < kMaximumConnections) {
            return true;
        }
        // Idle or busy, other peers must never keep the application's camera out.
        if (newcomer.authorised) {
            displaced = oldestOtherPeer();
        }
    }
    if (!displaced) {
        return false;
    }
    close(*displaced);
    return true;
}

std::optional<std::uint64_t> CameraSocketServer::oldestOtherPeer() const {
    // Identifiers grow with each connection, so the map's order is the order of arrival.
    for (const auto& [id, connection] : connections_) {
        if (!connection->authorised) {
            return id;
        }
    }
    return std::nullopt;
}

// Loops because one read can complete several messages. Capacity is checked before each one, so a
// queue that fills mid-read leaves the rest buffered until `pull` wakes the loop.
bool CameraSocketServer::readFrom(const std::shared_ptr<Connection>& connection) {
    for (;;) {
        {
            std::lock_guard guard(mutex_);
            if (connection->queue.size() >= served_.queueCapacity) {
                return true;
            }
        }
        switch (connection->reader.readAvailable(connection->socket.get())) {
            case protocol::MessageReader::Progress::incomplete:
                return true;
            case protocol::MessageReader::Progress::failed:
                return false;
            case protocol::MessageReader::Progress::complete:
                if (!handle(connection, connection->reader.take())) {
                    return false;
                }
                break;
        }
    }
}

// Returns false to close the connection, either for an unknown request or when a reply cannot be
// sent. The `reply` lambda holds `writing` so it does not interleave with acknowledgements from
// `pull`.
bool CameraSocketServer::handle(const std::shared_ptr<Connection>& connection, protocol::Message message) {
    const CameraClient client{connection->id};
    const auto request = common::stringMember(message.object, "request");
    auto reply = [&connection](const nlohmann::json& answer) {
        std::lock_guard guard(connection->writing);
        return protocol::send(connection->socket.get(), answer);
    };
    if (request == "frame") {
        const auto& header = *message.frame;
        PulledSample sample;
        sample.sample.emplace();
        sample.sample->presentationTime = header.presentationTime;
        // With a zero width or height, the queued sample carries a presentation time but no image.
        if (header.width > 0 && header.height > 0) {
            sample.sample->image =
                media::PixelBuffer{header.width, header.height, header.bytesPerRow, header.format,
                                   std::make_shared<std::vector<std::uint8_t>>(std::move(message.pixels))};
        }
        // The lock covers the sequence number as well as the push, so `pull` never sees a frame
        // without its number.
        std::lock_guard guard(mutex_);
        sample.sequenceNumber = ++connection->received;
        connection->queue.push_back(std::move(sample));
        return true;
    }
    if (request == "devices") {
        return reply(protocol::devicesAnswer(served_.devices));
    }
    if (request == "queue") {
        if (common::stringMember(message.object, "stream").value_or("") != served_.sinkIdentifier) {
            return reply({{"error", "no such sink stream"}});
        }
        // The capacity is what `addDevice` read from the sink's buffer-queue-size property, or 1
        // when that property is missing or not positive.
        return reply({{"capacity", served_.queueCapacity}});
    }
    if (request == "start") {
        if (!served_.sink->authorizedToStartStream(client)) {
            return reply({{"started", false}, {"error", "not authorised"}});
        }
        // `started` stays false on either refusal, so a later "stop" from this client will not
        // stop the sink.
        if (auto started = served_.sink->startStream(); !started) {
            return reply({{"started", false}, {"error", started.error().description()}});
        }
        connection->started = true;
        return reply({{"started", true}});
    }
    if (request == "stop") {
        {
            std::lock_guard guard(mutex_);
            // Queued frames are dropped even for a client that never started the sink; "stop" gets
            // no reply.
            connection->queue.clear();
        }
        // Only the client that started the sink stops it; another client's stop must not end its stream.
        if (std::exchange(connection->started, false)) {
            served_.sink->stopStream();
        }
        return true;
    }
    return false;
}

// The entry is erased first, so a `pull` that comes later gets ENOTCONN; the provider is told
// after the lock is released.
void CameraSocketServer::close(std::uint64_t id) {
    {
        std::lock_guard guard(mutex_);
        connections_.erase(id);
    }
    served_.provider->disconnect(CameraClient{id});
}

// Called on the sink's queue. Example: with 3 queued frames, the first pull leaves 2 and sets
// `moreBuffers`, and the third pull clears it.
PulledSample CameraSocketServer::pull(std::uint64_t client) {
    std::shared_ptr<Connection> connection;
    PulledSample pulled;
    {
        std::lock_guard guard(mutex_);
        const auto found = connections_.find(client);
        if (found == connections_.end()) {
            pulled.error = ENOTCONN;
            return pulled;
        }
        connection = found->second;
        if (connection->queue.empty()) {
            pulled.error = ENODATA;
            return pulled;
        }
        pulled = std::move(connection->queue.front());
        connection->queue.pop_front();
        pulled.moreBuffers = !connection->queue.empty();
    }
    {
        // The acknowledgement is sent under `writing` only, so a slow peer (up to the one-second
        // send timeout) does not block the server thread's use of `mutex_`; a failed send is
        // ignored.
        std::lock_guard guard(connection->writing);
        static_cast<void>(
            protocol::send(connection->socket.get(), {{"acknowledged", pulled.sequenceNumber}}));
    }
    // Wakes the loop so a connection whose queue was full is polled for input again.
    wake();
    return pulled;
}

// The shared_ptr is copied under the lock and the pidfd is checked outside it.
bool CameraSocketServer::clientRuns(std::uint64_t client, const std::filesystem::path& executable) const {
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard guard(mutex_);
        const auto found = connections_.find(client);
        if (found == connections_.end()) {
            return false;
        }
        connection = found->second;
    }
    return connection->peer && connection->peer->isOurs(executable);
}

}  // namespace vexilo::camera
