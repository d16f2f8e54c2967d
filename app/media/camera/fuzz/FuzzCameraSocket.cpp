// The camera socket in both directions, over real sockets in a temporary folder. The first byte picks the
// side: even, the rest is what a client sends to the host's socket server (whose provider and sink take every
// client, and whose queued frames are pulled so that a full queue never stalls the read); odd, it is what a
// host answers to the application's camera system, which lists the devices, opens a queue, starts it,
// pushes one frame and counts the acknowledgements.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CameraSocketServer.h"
#include "app/media/camera/SocketCameraSystem.h"
#include "vexilo/platform/PeerProcess.h"
#include "vexilo/platform/UniqueDescriptor.h"

namespace {

using namespace vexilo;
using platform::UniqueDescriptor;

constexpr char kSink[] = "2A53BF80-527E-44BC-A106-F10490D0BD5A";

sockaddr_un addressOf(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(address.sun_path)) {
        std::abort();
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

void sendAll(int socket, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(socket, bytes, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return;  // the peer closed early, as it may
        }
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
}

/// Reads what arrives until the peer closes.
void drainUntilClosed(int socket) {
    char scratch[4096];
    while (::recv(socket, scratch, sizeof(scratch), 0) > 0) {
    }
}

class AnyClient final : public camera::CameraProviderSource {
  public:
    bool connect(const camera::CameraClient&) override { return true; }
    void disconnect(const camera::CameraClient&) override {}
    camera::PropertyKeys availableProperties() const override { return {}; }
    camera::Properties providerProperties(const camera::PropertyKeys&) const override { return {}; }
    void setProviderProperties(const camera::Properties&) override {}
};

class AnySink final : public camera::CameraStreamSource {
  public:
    const std::vector<camera::StreamFormat>& formats() const override { return formats_; }
    camera::PropertyKeys availableProperties() const override { return {}; }
    camera::Properties streamProperties(const camera::PropertyKeys&) const override { return {}; }
    Expected<void, media::SharedFrameError> setStreamProperties(const camera::Properties&) override {
        return {};
    }
    bool authorizedToStartStream(const camera::CameraClient&) override { return true; }
    Expected<void, media::SharedFrameError> startStream() override { return {}; }
    void stopStream() override {}

  private:
    std::vector<camera::StreamFormat> formats_{{media::kPixelFormatBGRA, 1280, 720, {1, 30}, {1, 30}}};
};

/// The host side: the socket server, one connection per input.
class HostSide {
  public:
    explicit HostSide(const std::filesystem::path& socketPath) {
        auto listening = camera::CameraSocketServer::listen(socketPath);
        if (!listening) {
            std::abort();
        }
        server_ = std::move(*listening);
        // The fuzzing process is the authorised client, so messages of every size reach the reader.
        server_->start(
            {&provider_, {{"app.vexilo.camera", {}, {kSink}}}, &sink_, kSink, 2, platform::ownExecutable()});
        address_ = addressOf(socketPath);
    }

    void run(const std::uint8_t* data, std::size_t size) {
        UniqueDescriptor client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&address_), sizeof(address_)) != 0) {
            std::abort();
        }
        const std::uint64_t id = ++clients_;  // the server numbers its clients from 1 in accepting order
        // Written piecemeal between pulls: the server stops reading a client whose queue is full.
        std::size_t written = 0;
        bool shut = false;
        char scratch[4096];
        for (;;) {
            (void)server_->pull(id);
            if (written < size) {
                const ssize_t sent =
                    ::send(client.get(), data + written, size - written, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (sent > 0) {
                    written += static_cast<std::size_t>(sent);
                } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    written = size;  // the server closed early, as it may
                }
            }
            if (written == size && !shut) {
                ::shutdown(client.get(), SHUT_WR);
                shut = true;
            }
            pollfd watched{client.get(), static_cast<short>(POLLIN | (shut ? 0 : POLLOUT)), 0};
            if (::poll(&watched, 1, 5) > 0 && (watched.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const ssize_t received = ::recv(client.get(), scratch, sizeof(scratch), MSG_DONTWAIT);
                if (received == 0 || (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    return;  // the server closed the connection
                }
            }
        }
    }

  private:
    AnyClient provider_;
    AnySink sink_;
    std::unique_ptr<camera::CameraSocketServer> server_;
    sockaddr_un address_{};
    std::uint64_t clients_ = 0;
};

/// The client side: a stand-in host that answers every connection with the input and then closes its side.
class ClientSide {
  public:
    explicit ClientSide(const std::filesystem::path& socketPath) : path_(socketPath), system_(socketPath) {
        const auto address = addressOf(socketPath);
        listener_ = UniqueDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_.get(), 4) != 0) {
            std::abort();
        }
        answering_ = std::thread([this] { answer(); });
    }
    ~ClientSide() {
        stopping_ = true;
        // One more connection wakes the accepting thread, which then sees the stop.
        const UniqueDescriptor wake(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const auto address = addressOf(path_);
        (void)::connect(wake.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        answering_.join();
    }
    ClientSide(const ClientSide&) = delete;
    ClientSide& operator=(const ClientSide&) = delete;

    void run(const std::uint8_t* data, std::size_t size) {
        {
            const std::lock_guard guard(lock_);
            answer_.assign(data, data + size);
        }
        (void)system_.devices();
        auto queue = system_.openQueue(kSink);
        if (!queue) {
            return;
        }
        if ((*queue)->start()) {
            const media::PixelBuffer frame{2, 2, 8, media::kPixelFormatBGRA,
                                           std::make_shared<std::vector<std::uint8_t>>(16, 0x7f)};
            (void)(*queue)->enqueue(frame, 1);
        }
        (void)(*queue)->count();
        (*queue)->stop();
    }

  private:
    void answer() {
        while (!stopping_) {
            UniqueDescriptor connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (stopping_ || !connection.valid()) {
                continue;
            }
            std::vector<std::uint8_t> bytes;
            {
                const std::lock_guard guard(lock_);
                bytes = answer_;
            }
            sendAll(connection.get(), bytes.data(), bytes.size());
            ::shutdown(connection.get(), SHUT_WR);
            drainUntilClosed(connection.get());
        }
    }

    std::filesystem::path path_;
    media::SocketCameraSystem system_;
    UniqueDescriptor listener_;
    std::mutex lock_;
    std::vector<std::uint8_t> answer_;
    std::atomic<bool> stopping_{false};
    std::thread answering_;
};

/// A temporary folder, removed with everything in it.
class Folder {
  public:
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexilo-fuzz-camera-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path_ = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

/// Both sides in one temporary folder, which goes once both have stopped.
struct Sandbox {
    Folder folder;
    HostSide host{folder.path() / "host.sock"};
    ClientSide client{folder.path() / "client.sock"};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Sandbox sandbox;
    if (size == 0) {
        return 0;
    }
    if (data[0] % 2 == 0) {
        sandbox.host.run(data + 1, size - 1);
    } else {
        sandbox.client.run(data + 1, size - 1);
    }
    return 0;
}
