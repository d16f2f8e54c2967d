/// \file
/// The camera host as the camera's objects see it: the service that publishes one device with its streams to
/// every application, hands the streams' clients over, sends finished frames out and pulls pushed ones in.
/// The camera's provider, device and streams are its sources; the host calls them and they call it back.
/// The Linux host (linux/) writes to a v4l2loopback device and takes clients on a Unix socket; the fake
/// (FakeCameraHost.h) lets tests play the clients, fire the timers and move the clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "frames/PixelBuffer.h"
#include "frames/SharedFrameError.h"
#include "vexilo/platform/Expected.h"
#include "vexilo/platform/HostClock.h"

namespace vexilo::camera {

/// A duration as value / timescale seconds; two durations are equal when they name the same time.
struct FrameDuration {
    std::int64_t value = 0;
    std::int32_t timescale = 1;

    friend bool operator==(const FrameDuration& a, const FrameDuration& b) {
        // Cross-multiplied in 128 bits: any two 64/32-bit durations compare without overflow.
        __extension__ using Wide = __int128;
        return static_cast<Wide>(a.value) * b.timescale == static_cast<Wide>(b.value) * a.timescale;
    }
};
inline constexpr FrameDuration kThirtiethOfASecond{1, 30};

/// The properties the camera's objects answer.
enum class PropertyKey {
    providerManufacturer,
    deviceTransportType,
    deviceModel,
    streamActiveFormatIndex,
    streamFrameDuration,
    streamSinkBufferQueueSize,
    streamSinkBuffersRequiredForStartup,
    streamSinkEndOfData,
};
using PropertyValue = std::variant<bool, std::int64_t, std::string, FrameDuration>;
using PropertyKeys = std::set<PropertyKey>;
using Properties = std::map<PropertyKey, PropertyValue>;

/// One format a stream offers.
struct StreamFormat {
    std::uint32_t pixelFormat = media::kPixelFormatBGRA;
    int width = 0;
    int height = 0;
    FrameDuration minimumFrameDuration;
    FrameDuration maximumFrameDuration;
};

/// A sample buffer: a picture (or none) with its timing, in host-clock nanoseconds.
struct SampleBuffer {
    std::optional<media::PixelBuffer> image;
    FrameDuration duration = kThirtiethOfASecond;
    std::uint64_t presentationTime = 0;
};

/// A process connected to the host; clients are told apart by `id` alone.
struct CameraClient {
    std::uint64_t id = 0;
};

enum class StreamDirection { source, sink };

struct StreamIdentity {
    std::string localizedName;
    std::string identifier;  // a UUID in upper-case text
    StreamDirection direction = StreamDirection::source;
};

struct DeviceIdentity {
    std::string localizedName;
    std::string identifier;        // a UUID in upper-case text
    std::string legacyIdentifier;  // what clients see as the device's UID
};

/// What the host asks of a stream.
class CameraStreamSource {
  public:
    virtual ~CameraStreamSource() = default;
    virtual const std::vector<StreamFormat>& formats() const = 0;
    virtual PropertyKeys availableProperties() const = 0;
    virtual Properties streamProperties(const PropertyKeys& keys) const = 0;
    virtual Expected<void, media::SharedFrameError> setStreamProperties(const Properties& properties) = 0;
    virtual bool authorizedToStartStream(const CameraClient& client) = 0;
    virtual Expected<void, media::SharedFrameError> startStream() = 0;
    virtual void stopStream() = 0;
};

/// What the host asks of the device.
class CameraDeviceSource {
  public:
    virtual ~CameraDeviceSource() = default;
    virtual PropertyKeys availableProperties() const = 0;
    virtual Properties deviceProperties(const PropertyKeys& keys) const = 0;
    virtual void setDeviceProperties(const Properties& properties) = 0;
};

/// What the host asks of the provider, the root of the camera's objects.
class CameraProviderSource {
  public:
    virtual ~CameraProviderSource() = default;
    /// Whether `client` may talk to the camera at all.
    virtual bool connect(const CameraClient& client) = 0;
    virtual void disconnect(const CameraClient& client) = 0;
    virtual PropertyKeys availableProperties() const = 0;
    virtual Properties providerProperties(const PropertyKeys& keys) const = 0;
    virtual void setProviderProperties(const Properties& properties) = 0;
};

/// A pulled sample: the buffer (or none), its sequence number and whether more wait behind it; `error` (an
/// errno value) when nothing could be pulled.
struct PulledSample {
    std::optional<SampleBuffer> sample;
    std::uint64_t sequenceNumber = 0;
    bool moreBuffers = false;
    std::optional<int> error;
};
using PullCompletion = std::function<void(PulledSample)>;

/// The host's side of one stream.
class HostStream {
  public:
    virtual ~HostStream() = default;
    virtual const StreamIdentity& identity() const = 0;
    /// Output streams: sends one sample to every consumer at `hostTime` nanoseconds.
    virtual void send(const SampleBuffer& sample, std::uint64_t hostTime) = 0;
    /// Sink streams: asks `client` for its oldest queued sample; `completion` runs once, on any thread.
    virtual void consumeSampleBuffer(const CameraClient& client, PullCompletion completion) = 0;
    /// Sink streams: the sample `sequenceNumber` is now what the camera shows.
    virtual void notifyScheduledOutputChanged(std::uint64_t sequenceNumber, std::uint64_t hostTime) = 0;
};

/// The host's side of the device.
class HostDevice {
  public:
    virtual ~HostDevice() = default;
    /// Publishes `stream` on the device; the error is the host's description.
    virtual Expected<void, std::string> addStream(HostStream& stream) = 0;
};

/// A repeating timer; cancelled when destroyed.
class CameraTimer {
  public:
    virtual ~CameraTimer() = default;
};

class CameraWorkQueue;

class CameraHost {
  public:
    virtual ~CameraHost() = default;

    /// The stream's host object; `source` must outlive it.
    virtual std::unique_ptr<HostStream> createStream(const StreamIdentity& identity,
                                                     CameraStreamSource& source) = 0;
    /// The device's host object; `source` must outlive it.
    virtual std::unique_ptr<HostDevice> createDevice(const DeviceIdentity& identity,
                                                     CameraDeviceSource& source) = 0;
    /// Publishes `device` under `provider`; the error is the host's description.
    virtual Expected<void, std::string> addDevice(CameraProviderSource& provider, HostDevice& device) = 0;

    /// Runs `handler` on `queue` now and then every `period`, give or take `leeway`, until the timer goes.
    virtual std::unique_ptr<CameraTimer> startTimer(CameraWorkQueue& queue, std::chrono::nanoseconds period,
                                                    std::chrono::nanoseconds leeway,
                                                    std::function<void()> handler) = 0;
    /// The host clock: system uptime in nanoseconds.
    virtual const platform::HostClock& clock() const = 0;
    /// Whether `client` is the main application, the one process that may feed the sink.
    virtual bool isAuthorizedHost(const CameraClient& client) const = 0;
};

}  // namespace vexilo::camera
