/// \file
/// Streams, device and registration of the Linux camera host.
#include "LinuxCameraHost.h"

#include <cerrno>

#include "PeriodicTimer.h"
#include "vexilo/camera/CameraStreamRules.h"
#include "vexilo/platform/PeerProcess.h"

namespace vexilo::camera {

// Serves both directions: `send` writes the output stream's frames to the loopback device, and
// `consumeSampleBuffer` pulls the sink's frames from the socket server.
class LinuxCameraHost::Stream final : public HostStream {
  public:
    Stream(LinuxCameraHost& host, StreamIdentity identity, CameraStreamSource& source)
        : host_(host), identity_(std::move(identity)), source_(source) {}

    const StreamIdentity& identity() const override { return identity_; }
    CameraStreamSource& source() { return source_; }

    void send(const SampleBuffer& sample, std::uint64_t) override { host_.sendToDevice(sample); }
    void consumeSampleBuffer(const CameraClient& client, PullCompletion completion) override {
        PulledSample pulled;
        // ENOTCONN stands until the sink has taken the socket; the completion runs before this
        // method returns.
        pulled.error = ENOTCONN;
        if (host_.server_) {
            pulled = host_.server_->pull(client.id);
        }
        completion(std::move(pulled));
    }
    // The client learns that its frame was taken from the acknowledgement sent at the pull.
    void notifyScheduledOutputChanged(std::uint64_t, std::uint64_t) override {}

  private:
    LinuxCameraHost& host_;
    StreamIdentity identity_;
    CameraStreamSource& source_;
};

// Records its streams in the order they are added, without owning them; a `Stream` must outlive
// its `Device`.
class LinuxCameraHost::Device final : public HostDevice {
  public:
    Device(LinuxCameraHost& host, DeviceIdentity identity) : host_(host), identity_(std::move(identity)) {}

    Expected<void, std::string> addStream(HostStream& stream) override {
        auto& added = static_cast<Stream&>(stream);
        if (added.identity().direction == StreamDirection::sink) {
            // The sink's clients arrive on the socket: taking it is what publishing the sink means here.
            auto server = CameraSocketServer::listen(host_.options_.socketPath);
            if (!server) {
                return Unexpected(server.error());
            }
            // `server_` is set only when the socket was taken; otherwise the stream is not
            // recorded.
            host_.server_ = std::move(*server);
        }
        streams_.push_back(&added);
        return {};
    }

    const DeviceIdentity& identity() const { return identity_; }
    const std::vector<Stream*>& streams() const { return streams_; }

  private:
    LinuxCameraHost& host_;
    DeviceIdentity identity_;
    std::vector<Stream*> streams_;
};

LinuxCameraHost::LinuxCameraHost(Options options) : options_(std::move(options)) {}

LinuxCameraHost::~LinuxCameraHost() {
    stop();
}

// The authorised client is the "vexilo" executable next to the running one. Opening the loopback
// device waits until `addDevice`.
LinuxCameraHost::Options LinuxCameraHost::installed() {
    Options options;
    options.socketPath = protocol::socketPath();
    options.authorizedClient = platform::ownExecutable().parent_path() / "vexilo";
    options.openDevice = []() -> Expected<std::unique_ptr<VideoOutputDevice>, std::string> {
        auto device = LoopbackVideoDevice::open("/dev");
        if (!device) {
            return Unexpected(device.error());
        }
        return std::unique_ptr<VideoOutputDevice>(std::move(*device));
    };
    return options;
}

std::unique_ptr<HostStream> LinuxCameraHost::createStream(const StreamIdentity& identity,
                                                          CameraStreamSource& source) {
    return std::make_unique<Stream>(*this, identity, source);
}

std::unique_ptr<HostDevice> LinuxCameraHost::createDevice(const DeviceIdentity& identity,
                                                          CameraDeviceSource&) {
    return std::make_unique<Device>(*this, identity);
}

// The loopback device is opened before the socket server is configured, so a failure there leaves
// the server unstarted. Source-direction streams feed the device; sink-direction streams take
// socket clients.
Expected<void, std::string> LinuxCameraHost::addDevice(CameraProviderSource& provider,
                                                       HostDevice& hostDevice) {
    auto& device = static_cast<Device&>(hostDevice);
    auto output = options_.openDevice();
    if (!output) {
        return Unexpected(output.error());
    }
    output_ = std::move(*output);

    CameraSocketServer::Served served;
    served.provider = &provider;
    served.authorizedClient = options_.authorizedClient;
    protocol::DeviceEntry entry{device.identity().legacyIdentifier, {}, {}};
    for (Stream* stream : device.streams()) {
        if (stream->identity().direction == StreamDirection::source) {
            entry.inputStreams.push_back(stream->identity().identifier);
            outputSource_ = &stream->source();
            continue;
        }
        entry.outputStreams.push_back(stream->identity().identifier);
        served.sink = &stream->source();
        served.sinkIdentifier = stream->identity().identifier;
        const auto answer = served.sink->streamProperties({PropertyKey::streamSinkBufferQueueSize});
        if (const auto found = answer.find(PropertyKey::streamSinkBufferQueueSize); found != answer.end()) {
            // Example: a size of 3 gives capacity 3, while a missing, zero or negative size leaves
            // the default of 1.
            if (const auto* size = std::get_if<std::int64_t>(&found->second); size != nullptr && *size > 0) {
                served.queueCapacity = static_cast<std::size_t>(*size);
            }
        }
    }
    served.devices.push_back(std::move(entry));
    // This needs the sink's `addStream` to have taken the socket first.
    if (served.sink == nullptr || server_ == nullptr) {
        return Unexpected(std::string("the device has no sink stream"));
    }
    // The loopback device stands for every reader at once: it consumes from registration on.
    if (outputSource_ != nullptr) {
        // A failed start is ignored; the loopback device then gets no frames.
        static_cast<void>(outputSource_->startStream());
    }
    // The server starts last, after the device entry is complete; from then on its thread calls
    // the provider.
    server_->start(std::move(served));
    return {};
}

std::unique_ptr<CameraTimer> LinuxCameraHost::startTimer(CameraWorkQueue& queue,
                                                         std::chrono::nanoseconds period,
                                                         std::chrono::nanoseconds,
                                                         std::function<void()> handler) {
    // The third argument is ignored; only the period is used.
    return std::make_unique<PeriodicTimer>(queue, period, std::move(handler));
}

const platform::HostClock& LinuxCameraHost::clock() const {
    return platform::MonotonicHostClock::shared();
}

bool LinuxCameraHost::isAuthorizedHost(const CameraClient& client) const {
    // False before the sink takes the socket and once the client has gone.
    return server_ != nullptr && server_->clientRuns(client.id, options_.authorizedClient);
}

// The server stops first, so no pull or disconnect arrives while the output stream stops. Clearing
// `outputSource_` keeps a second call, such as the one from the destructor, from stopping it
// again.
void LinuxCameraHost::stop() {
    if (server_) {
        server_->stop();
    }
    if (outputSource_ != nullptr) {
        outputSource_->stopStream();
        outputSource_ = nullptr;
    }
}

void LinuxCameraHost::sendToDevice(const SampleBuffer& sample) {
    if (!output_ || !sample.image) {
        return;
    }
    // A failed write loses this tick only; the next tick writes again.
    static_cast<void>(output_->write(*sample.image));
    if (options_.onSent) {
        options_.onSent(sample);
    }
}

}  // namespace vexilo::camera
