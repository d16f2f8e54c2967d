/// \file
/// The camera socket's client side: requests with their answers, frames, and the acknowledgements that
/// count the queue down.
#include "app/media/camera/SocketCameraSystem.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include "CameraSocketProtocol.h"
#include "common/Json.h"
#include "vexilo/platform/UniqueDescriptor.h"

namespace vexilo::media {
namespace {

namespace protocol = camera::protocol;

// The answer time of 2000 ms as a plain int: poll() below takes it directly, and the connect
// time-out splits it into 2 s and 0 µs.
constexpr int kAnswerMilliseconds = static_cast<int>(SocketCameraSystem::kAnswerTime.count());

/// The next message on `socket`, waiting up to the answer time; the error is an errno value (EPROTO for a
/// message that is not ours).
Expected<nlohmann::json, int> receive(int socket, protocol::MessageReader& reader) {
    // Each pass first takes whatever is already readable, and only waits when the message is still
    // incomplete. Each wait restarts the full answer time, so a message whose bytes keep trickling
    // in can take longer than that in total.
    for (;;) {
        switch (reader.readAvailable(socket)) {
            case protocol::MessageReader::Progress::complete:
                return reader.take().object;
            case protocol::MessageReader::Progress::failed:
                // A failure that leaves errno at 0 or EAGAIN carries no system error of its own,
                // so it is reported as EPROTO, a message that is not the protocol's.
                return Unexpected(errno == 0 || errno == EAGAIN ? EPROTO : errno);
            case protocol::MessageReader::Progress::incomplete:
                break;
        }
        pollfd watched{socket, POLLIN, 0};
        const int ready = ::poll(&watched, 1, kAnswerMilliseconds);
        if (ready == 0) {
            return Unexpected(ETIMEDOUT);
        }
        // EINTR falls through and loops back to reading and polling again. Any other poll error
        // ends the wait with that errno.
        if (ready < 0 && errno != EINTR) {
            return Unexpected(errno);
        }
    }
}

/// Sends `request` and waits for its answer.
Expected<nlohmann::json, int> ask(int socket, protocol::MessageReader& reader,
                                  const nlohmann::json& request) {
    // Only a failed send returns here, and it returns with send's errno. Otherwise the answer is
    // waited for on the same reader.
    if (!protocol::send(socket, request)) {
        return Unexpected(errno);
    }
    return receive(socket, reader);
}

// Owns the connection that openQueue handed over. sent_ counts frames written and acknowledged_
// counts acknowledgements taken, so count() is the number of frames still unacknowledged.
class SocketSinkQueue final : public CameraSinkQueue {
  public:
    SocketSinkQueue(platform::UniqueDescriptor socket, std::size_t capacity)
        : socket_(std::move(socket)), capacity_(capacity) {}
    ~SocketSinkQueue() override = default;

    std::size_t capacity() const override { return capacity_; }

    std::size_t count() override {
        // Take every acknowledgement that has arrived, without waiting.
        errno = 0;
        while (reader_.readAvailable(socket_.get()) == protocol::MessageReader::Progress::complete) {
            // Messages without "acknowledged" are dropped. Acknowledgements beyond the frames sent
            // are ignored, so the difference never wraps. For example, with sent_ 1 and two
            // acknowledgements arriving, acknowledged_ stops at 1 and count() returns 0.
            if (reader_.take().object.contains("acknowledged") && acknowledged_ < sent_) {
                ++acknowledged_;
            }
        }
        return sent_ - acknowledged_;
    }

    Expected<void, int> start() override {
        auto answer = ask(socket_.get(), reader_, {{"request", "start"}});
        if (!answer) {
            return Unexpected(answer.error());
        }
        // A missing or non-boolean "started" gives EPROTO. An explicit false gives EACCES (13).
        const auto started = common::booleanMember(*answer, "started");
        if (!started) {
            return Unexpected(EPROTO);
        }
        if (!*started) {
            return Unexpected(EACCES);
        }
        return {};
    }

    Expected<void, int> enqueue(const PixelBuffer& frame, std::uint64_t presentationTime) override {
        // The payload size is bytesPerRow × height. For a 2 × 2 BGRA frame that is 8 × 2 = 16
        // bytes. A pixel buffer shorter than that is refused with EINVAL before anything is sent.
        protocol::FrameHeader header{frame.width,
                                     frame.height,
                                     frame.pixelFormat,
                                     frame.bytesPerRow,
                                     static_cast<std::uint32_t>(frame.bytesPerRow * frame.height),
                                     presentationTime};
        if (header.bytes > frame.bytes->size()) {
            return Unexpected(EINVAL);
        }
        // The header message and the pixel bytes go out in one send call. sent_ grows only when
        // that send succeeded.
        if (!protocol::send(socket_.get(), protocol::frameRequest(header), frame.bytes->data(),
                            header.bytes)) {
            return Unexpected(errno);
        }
        ++sent_;
        return {};
    }

    void stop() override {
        // The stop request is best effort: its result is ignored, and the connection is closed
        // either way.
        static_cast<void>(protocol::send(socket_.get(), {{"request", "stop"}}));
        socket_.reset();
    }

  private:
    platform::UniqueDescriptor socket_;
    const std::size_t capacity_;
    protocol::MessageReader reader_;
    std::size_t sent_ = 0;
    std::size_t acknowledged_ = 0;
};

}  // namespace

Expected<platform::UniqueDescriptor, int> SocketCameraSystem::connect(
    const std::filesystem::path& socketPath) {
    const std::string text = socketPath.string();
    sockaddr_un address{};
    // sun_path must hold the text plus its terminating NUL, so a path whose length equals the
    // field size is already too long.
    if (text.size() >= sizeof(address.sun_path)) {
        return Unexpected(ENAMETOOLONG);
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    // SOCK_CLOEXEC keeps this descriptor from being inherited by programs this process starts.
    platform::UniqueDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) {
        return Unexpected(errno);
    }
    // A Unix socket's connect waits for room in a full backlog no longer than the send time-out, and fails
    // with EAGAIN after it (a non-blocking one would give up at once).
    timeval timeout{kAnswerMilliseconds / 1000, (kAnswerMilliseconds % 1000) * 1000};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        return Unexpected(errno);
    }
    return socket;
}

SocketCameraSystem::SocketCameraSystem(std::filesystem::path socketPath)
    : socketPath_(std::move(socketPath)) {}

// Delegates to the other constructor with the protocol's default socket path.
SocketCameraSystem::SocketCameraSystem() : SocketCameraSystem(protocol::socketPath()) {}

Expected<std::vector<CameraDeviceDescription>, CameraOutputError> SocketCameraSystem::devices() {
    auto socket = connect(socketPath_);
    // Every connect failure lands here, including ENOENT, ECONNREFUSED and the EAGAIN of a full
    // backlog.
    if (!socket) {
        // No camera host, or one that takes no more clients: no camera devices.
        return std::vector<CameraDeviceDescription>{};
    }
    protocol::MessageReader reader;
    auto answer = ask(socket->get(), reader, {{"request", "devices"}});
    if (!answer) {
        // Once connected, a failed or timed-out answer is an error, reported as
        // systemCall("property data", errno).
        return Unexpected(CameraOutputError::systemCall("property data", answer.error()));
    }
    auto entries = protocol::parseDevicesAnswer(*answer);
    if (!entries) {
        return Unexpected(CameraOutputError::systemCall("property data", EPROTO));
    }
    std::vector<CameraDeviceDescription> devices;
    // Only each entry's uid and output streams are carried into the device description.
    for (auto& entry : *entries) {
        devices.push_back({std::move(entry.uid), std::move(entry.outputStreams)});
    }
    return devices;
}

Expected<std::unique_ptr<CameraSinkQueue>, int> SocketCameraSystem::openQueue(const std::string& stream) {
    auto socket = connect(socketPath_);
    if (!socket) {
        return Unexpected(socket.error());
    }
    protocol::MessageReader reader;
    auto answer = ask(socket->get(), reader, {{"request", "queue"}, {"stream", stream}});
    if (!answer) {
        return Unexpected(answer.error());
    }
    const auto capacity = common::unsignedMember(*answer, "capacity");
    // The host's capacity must lie in 1 to 64. For example, 0, 65 or a missing member are all
    // EPROTO.
    if (!capacity || *capacity == 0 || *capacity > 64) {
        return Unexpected(EPROTO);
    }
    // The connected descriptor moves into the queue, which keeps it open until stop() or its
    // destruction.
    return std::unique_ptr<CameraSinkQueue>(std::make_unique<SocketSinkQueue>(std::move(*socket), *capacity));
}

}  // namespace vexilo::media
