/// \file
/// The camera's Unix socket: one instance per user at $XDG_RUNTIME_DIR/vexilo/camera.sock (folder 0700,
/// socket 0600). Each connection is a camera client; its frames wait in its own sink queue until the sink
/// pulls them, and a client whose queue is full is not read until the sink has taken one. At most
/// kMaximumConnections are served at once. While every place is taken, the authorised client takes the
/// place of the oldest other peer and any other peer is turned away; once the authorised client holds
/// every place, further clients wait in the listen backlog. Only the authorised client's messages may be
/// large. One thread accepts and reads; the provider and streams are called with no lock of the server
/// held.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "CameraSocketProtocol.h"
#include "vexilo/camera/CameraHost.h"
#include "vexilo/platform/PeerProcess.h"
#include "vexilo/platform/UniqueDescriptor.h"

namespace vexilo::camera {

class CameraSocketServer {
  public:
    /// What the server serves: the provider, the device's answer to "devices", and the one sink.
    struct Served {
        CameraProviderSource* provider = nullptr;
        std::vector<protocol::DeviceEntry> devices;
        CameraStreamSource* sink = nullptr;
        std::string sinkIdentifier;
        std::size_t queueCapacity = 1;
        /// The executable whose processes may send frames of any size; other peers' messages stay small.
        std::filesystem::path authorizedClient;
    };

    /// The most connections served at once.
    static constexpr std::size_t kMaximumConnections = 8;
    /// The largest JSON object, and the most pixel bytes, a peer other than the authorised client may send.
    static constexpr std::uint32_t kLargestMessageFromOthers = 4 * 1024;

    /// Takes the socket at `path`: a stale socket is replaced, but a socket another host answers on or any
    /// other file there stops it. The error describes why.
    static Expected<std::unique_ptr<CameraSocketServer>, std::string> listen(
        const std::filesystem::path& path);
    /// Stops serving and removes the socket.
    ~CameraSocketServer();

    /// Starts accepting clients; called once the device is published.
    void start(Served served);
    /// Stops the thread and drops every client (without telling the provider).
    void stop();

    /// The oldest frame `client` queued, or an error when none waits (ENODATA) or the client is gone.
    PulledSample pull(std::uint64_t client);
    /// Whether `client` runs as our user from `executable`.
    bool clientRuns(std::uint64_t client, const std::filesystem::path& executable) const;

  private:
    struct Connection;
    CameraSocketServer(std::filesystem::path path, platform::UniqueDescriptor listener,
                       platform::UniqueDescriptor wake);
    void loop();
    void acceptOne();
    /// Whether `newcomer` gets a place: a free one or, for the authorised client, the oldest other peer's,
    /// which is closed.
    bool makeRoomFor(const Connection& newcomer);
    /// The oldest connection of a peer other than the authorised client, if any; with mutex_ held.
    std::optional<std::uint64_t> oldestOtherPeer() const;
    /// Reads what has arrived; false when the connection must close.
    bool readFrom(const std::shared_ptr<Connection>& connection);
    bool handle(const std::shared_ptr<Connection>& connection, protocol::Message message);
    /// Drops the connection and tells the provider that its client left.
    void close(std::uint64_t id);
    void wake();

    const std::filesystem::path path_;
    platform::UniqueDescriptor listener_;
    platform::UniqueDescriptor wake_;
    Served served_;
    mutable std::mutex mutex_;  // guards connections_ (the map and each queue)
    std::map<std::uint64_t, std::shared_ptr<Connection>> connections_;
    std::uint64_t nextClient_ = 1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace vexilo::camera
