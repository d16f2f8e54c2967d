/// \file
/// V4L2 capture with memory-mapped buffers through libv4l2, polled on a thread that an eventfd wakes to end.
#include "app/media/V4l2CameraSource.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/video/VideoCaptureNodes.h"
#include "vexilo/platform/UniqueDescriptor.h"
#include "vexilo/platform/WakeUpEvent.h"

namespace vexilo::media {
namespace {

// Only a request: the driver may substitute another size, and the capture reads rows at whatever
// size it reports.
constexpr std::uint32_t kRequestedWidth = 640;
constexpr std::uint32_t kRequestedHeight = 480;
// Open fails unless the driver grants exactly this many, since the mapped array and the index
// check in run are sized by it.
constexpr std::uint32_t kBufferCount = 2;

// Repeats the ioctl while a signal interrupts it; any other failure returns nonzero with errno
// still set for the caller to read.
int control(int device, unsigned long request, void* argument) {
    int result = 0;
    do {
        result = v4l2_ioctl(device, request, argument);
    } while (result != 0 && errno == EINTR);
    return result;
}

/// A node opened through libv4l2, closed through it.
class V4l2Descriptor {
  public:
    // Takes ownership of the descriptor; a negative value is never passed to v4l2_close.
    explicit V4l2Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~V4l2Descriptor() {
        if (descriptor_ >= 0) {
            v4l2_close(descriptor_);
        }
    }
    V4l2Descriptor(const V4l2Descriptor&) = delete;
    V4l2Descriptor& operator=(const V4l2Descriptor&) = delete;
    int get() const { return descriptor_; }

  private:
    int descriptor_;
};

/// One buffer mapped from the driver (or from libv4l2's converter).
struct MappedBuffer {
    // MAP_FAILED marks a slot not yet mapped, which the unmapping on open's error paths skips.
    void* start = MAP_FAILED;
    std::size_t length = 0;
};

/// Hands frames to the queue one at a time: while one waits or is delivered, the next is dropped.
class FrameDelivery {
  public:
    // The handler sits in a shared_ptr so every queued task keeps it alive even after the capture
    // and this object are destroyed.
    FrameDelivery(platform::SerialQueue& queue, CameraSource::FrameHandler deliver)
        : queue_(queue), deliver_(std::make_shared<CameraSource::FrameHandler>(std::move(deliver))) {}

    // True from hand until the queued task has run the handler, so the capture thread drops frames
    // meanwhile instead of piling copies onto the queue.
    bool busy() const { return pending_->load(std::memory_order_acquire); }
    void hand(PixelBuffer frame) {
        // Set before queueing, so the thread's next busy() check sees it even if the task has not
        // started yet.
        pending_->store(true, std::memory_order_release);
        queue_.async([deliver = deliver_, pending = pending_, frame = std::move(frame)] {
            (*deliver)(frame);
            pending->store(false, std::memory_order_release);
        });
    }

  private:
    platform::SerialQueue& queue_;
    std::shared_ptr<CameraSource::FrameHandler> deliver_;
    std::shared_ptr<std::atomic<bool>> pending_ = std::make_shared<std::atomic<bool>>(false);
};

/// Packed BGR rows expanded to BGRA with opaque alpha.
PixelBuffer expandToBgra(const std::uint8_t* source, const v4l2_pix_format& format) {
    PixelBuffer frame =
        *PixelBuffer::allocate(static_cast<int>(format.width), static_cast<int>(format.height));
    // Each source row starts bytesperline bytes after the last, which may exceed width times 3
    // when rows are padded; e.g. a 640-wide row reads 1920 bytes and writes 2560.
    for (std::uint32_t y = 0; y < format.height; ++y) {
        const std::uint8_t* from = source + static_cast<std::size_t>(y) * format.bytesperline;
        std::uint8_t* to = frame.row(static_cast<int>(y));
        for (std::uint32_t x = 0; x < format.width; ++x) {
            to[4 * x] = from[3 * x];
            to[4 * x + 1] = from[3 * x + 1];
            to[4 * x + 2] = from[3 * x + 2];
            to[4 * x + 3] = 255;
        }
    }
    return frame;
}

class V4l2Capture final : public CameraCapture {
  public:
    // thread_ is declared last, so the thread starts only after every member that run reads has
    // been built.
    V4l2Capture(std::unique_ptr<V4l2Descriptor> device, v4l2_pix_format format,
                std::array<MappedBuffer, kBufferCount> buffers, platform::UniqueDescriptor wake,
                FrameDelivery delivery)
        : device_(std::move(device)),
          format_(format),
          buffers_(buffers),
          wake_(std::move(wake)),
          delivery_(std::move(delivery)),
          thread_([this] { run(); }) {}

    ~V4l2Capture() override {
        // Wakes the thread through the eventfd and joins it before streaming stops and the buffers
        // are unmapped, so run never reads a buffer after it is gone.
        platform::postWakeUp(wake_.get());
        thread_.join();
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        control(device_->get(), VIDIOC_STREAMOFF, &type);
        for (const auto& buffer : buffers_) {
            v4l2_munmap(buffer.start, buffer.length);
        }
    }

  private:
    /// Ends when woken, or quietly when the camera goes away.
    void run() {
        // Waits with no timeout on the camera node and on the wake eventfd together.
        std::array<pollfd, 2> watched{pollfd{device_->get(), POLLIN, 0}, pollfd{wake_.get(), POLLIN, 0}};
        for (;;) {
            if (::poll(watched.data(), watched.size(), -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            // A wake, or an error or hang-up on the node such as an unplugged camera, ends the
            // thread without reporting anything.
            if (watched[1].revents != 0 || (watched[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                return;
            }
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            // The node is nonblocking, so EAGAIN after a wake-up with no filled buffer just polls
            // again; any other failure ends the thread.
            if (control(device_->get(), VIDIOC_DQBUF, &buffer) != 0) {
                if (errno == EAGAIN) {
                    continue;
                }
                return;
            }
            // Only buffers the driver did not flag as errored and that fill the whole image are
            // expanded; others are requeued undelivered.
            const bool complete = buffer.index < kBufferCount && (buffer.flags & V4L2_BUF_FLAG_ERROR) == 0 &&
                                  buffer.bytesused >= format_.sizeimage;
            if (complete && !delivery_.busy()) {
                delivery_.hand(
                    expandToBgra(static_cast<const std::uint8_t*>(buffers_[buffer.index].start), format_));
            }
            // Every dequeued buffer goes back to the driver whether or not it was delivered, since
            // expandToBgra has already copied the pixels out; a failed requeue ends the thread.
            if (control(device_->get(), VIDIOC_QBUF, &buffer) != 0) {
                return;
            }
        }
    }

    std::unique_ptr<V4l2Descriptor> device_;
    const v4l2_pix_format format_;
    const std::array<MappedBuffer, kBufferCount> buffers_;
    platform::UniqueDescriptor wake_;
    FrameDelivery delivery_;
    std::thread thread_;
};

// Only system failures carry an errno; the other reasons are reported with 0.
Unexpected<CameraOpenError> failure(CameraOpenError::Reason reason, int errorNumber = 0) {
    return Unexpected(CameraOpenError{reason, errorNumber});
}

bool canCaptureAndStream(int device) {
    v4l2_capability capability{};
    if (control(device, VIDIOC_QUERYCAP, &capability) != 0) {
        return false;
    }
    // Uses device_caps when the driver sets V4L2_CAP_DEVICE_CAPS, since capabilities then
    // describes the whole physical device rather than this node.
    const std::uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0
                                   ? capability.device_caps
                                   : capability.capabilities;
    return (caps & V4L2_CAP_VIDEO_CAPTURE) != 0 && (caps & V4L2_CAP_STREAMING) != 0;
}

/// Switches horizontal mirroring off where the camera offers the control; a camera without it is fine.
void switchMirroringOff(int device) {
    v4l2_queryctrl query{};
    query.id = V4L2_CID_HFLIP;
    // A failed query or a disabled control leaves nothing to switch, and an error from setting the
    // control is ignored.
    if (control(device, VIDIOC_QUERYCTRL, &query) != 0 || (query.flags & V4L2_CTRL_FLAG_DISABLED) != 0) {
        return;
    }
    v4l2_control flip{V4L2_CID_HFLIP, 0};
    control(device, VIDIOC_S_CTRL, &flip);
}

}  // namespace

std::vector<MediaDevice> V4l2CameraSource::devices() {
    std::vector<MediaDevice> devices;
    // Each node's path becomes the id that open later receives, and its card becomes the display
    // name.
    for (auto& node : platform::video::videoCaptureNodes(deviceFolder_)) {
        devices.push_back({std::move(node.path), std::move(node.card)});
    }
    return devices;
}

Expected<std::unique_ptr<CameraCapture>, CameraOpenError> V4l2CameraSource::open(const std::string& id,
                                                                                 platform::SerialQueue& queue,
                                                                                 FrameHandler deliver) {
    // Opening nonblocking is what lets run treat EAGAIN from VIDIOC_DQBUF as a retry.
    const int descriptor = v4l2_open(id.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        // libv4l2 asks for the capabilities while opening: a node that is no V4L2 device fails with ENOTTY.
        return errno == ENOTTY ? failure(CameraOpenError::Reason::notCapture)
                               : failure(CameraOpenError::Reason::system, errno);
    }
    // From here on every early return closes the node through V4l2Descriptor.
    auto device = std::make_unique<V4l2Descriptor>(descriptor);
    if (!canCaptureAndStream(device->get())) {
        return failure(CameraOpenError::Reason::notCapture);
    }

    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = kRequestedWidth;
    format.fmt.pix.height = kRequestedHeight;
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    format.fmt.pix.field = V4L2_FIELD_ANY;
    // The driver may choose another size; the rows are read at the size it reports.
    if (control(device->get(), VIDIOC_S_FMT, &format) != 0 ||
        format.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24 || format.fmt.pix.width == 0 ||
        format.fmt.pix.height == 0) {
        // A refused format, a substituted pixel format or a zero size all count as no video.
        return failure(CameraOpenError::Reason::noVideo);
    }
    v4l2_pix_format& pixels = format.fmt.pix;
    // Keeps the stride at least one packed row wide and recomputes the image size from it; e.g.
    // 640x480 with a reported stride of 0 gives 1920 and 921600.
    pixels.bytesperline = std::max(pixels.bytesperline, pixels.width * 3);
    pixels.sizeimage = pixels.bytesperline * pixels.height;

    v4l2_requestbuffers request{};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    // Any count other than the requested two counts as no video.
    if (control(device->get(), VIDIOC_REQBUFS, &request) != 0 || request.count != kBufferCount) {
        return failure(CameraOpenError::Reason::noVideo);
    }
    std::array<MappedBuffer, kBufferCount> buffers;
    // Unmaps only the slots already mapped; it serves the error paths before the capture takes
    // over the buffers.
    const auto unmapAll = [&buffers] {
        for (const auto& buffer : buffers) {
            if (buffer.start != MAP_FAILED) {
                v4l2_munmap(buffer.start, buffer.length);
            }
        }
    };
    for (std::uint32_t index = 0; index < kBufferCount; ++index) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = index;
        // A buffer shorter than sizeimage would let expandToBgra read past its end, so it is
        // rejected.
        if (control(device->get(), VIDIOC_QUERYBUF, &buffer) != 0 || buffer.length < pixels.sizeimage) {
            unmapAll();
            return failure(CameraOpenError::Reason::noVideo);
        }
        buffers[index].length = buffer.length;
        buffers[index].start = v4l2_mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED,
                                         device->get(), buffer.m.offset);
        // Each buffer is queued right after it is mapped, so the driver holds both before
        // streaming starts.
        if (buffers[index].start == MAP_FAILED || control(device->get(), VIDIOC_QBUF, &buffer) != 0) {
            unmapAll();
            return failure(CameraOpenError::Reason::noVideo);
        }
    }
    switchMirroringOff(device->get());
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    platform::UniqueDescriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // If the eventfd cannot be made, VIDIOC_STREAMON is never issued, so this failure leaves the
    // camera not streaming.
    if (!wake.valid() || control(device->get(), VIDIOC_STREAMON, &type) != 0) {
        unmapAll();
        return failure(CameraOpenError::Reason::noVideo);
    }
    // The descriptor, the mapped buffers and the eventfd pass to the capture, whose destructor
    // releases them; its constructor starts the polling thread.
    return std::unique_ptr<CameraCapture>(std::make_unique<V4l2Capture>(
        std::move(device), pixels, buffers, std::move(wake), FrameDelivery(queue, std::move(deliver))));
}

CameraSource& CameraSource::system() {
    // Every caller shares this one source, built on first use.
    static V4l2CameraSource cameras;
    return cameras;
}

}  // namespace vexilo::media
