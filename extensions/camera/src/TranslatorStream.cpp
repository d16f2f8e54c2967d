/// \file
/// The output stream's consumers, timer and ticks.
#include "vexilo/camera/TranslatorStream.h"

#include <algorithm>

#include "vexilo/camera/CameraStreamRules.h"

namespace vexilo::camera {
namespace {

// Only the fourth byte of each 4-byte pixel is set to 0xFF; the other bytes are left as allocate()
// gives them. A failed allocation yields nullopt.
std::optional<media::PixelBuffer> blackPlaceholder() {
    auto buffer = media::PixelBuffer::allocate(kCameraWidth, kCameraHeight);
    if (!buffer) {
        return std::nullopt;
    }
    for (int y = 0; y < buffer->height; ++y) {
        std::uint8_t* row = buffer->row(y);
        for (int x = 0; x < buffer->width; ++x) {
            row[x * 4 + 3] = 0xFF;
        }
    }
    return buffer;
}

// The output stream answers only the format index and frame duration.
Properties outputStreamPropertyTable() {
    return {{PropertyKey::streamActiveFormatIndex, std::int64_t{0}},
            {PropertyKey::streamFrameDuration, kThirtiethOfASecond}};
}

}  // namespace

std::shared_ptr<TranslatorStream> TranslatorStream::create(CameraHost& host,
                                                           std::shared_ptr<LatestCameraFrame> frames) {
    return std::shared_ptr<TranslatorStream>(new TranslatorStream(host, std::move(frames)));
}

TranslatorStream::TranslatorStream(CameraHost& host, std::shared_ptr<LatestCameraFrame> frames)
    : host_(host), frames_(std::move(frames)), formats_{cameraStreamFormat()} {
    stream_ = host_.createStream({kLocalizedName, kIdentifier, StreamDirection::source}, *this);
    // The placeholder is built once, so ticks do not allocate it again.
    placeholder_ = blackPlaceholder();
}

TranslatorStream::~TranslatorStream() {
    work_.run([this] { timer_.reset(); });
}

PropertyKeys TranslatorStream::availableProperties() const {
    return keysOf(outputStreamPropertyTable());
}

Properties TranslatorStream::streamProperties(const PropertyKeys& keys) const {
    return answered(outputStreamPropertyTable(), keys);
}

Expected<void, media::SharedFrameError> TranslatorStream::setStreamProperties(const Properties& properties) {
    return checkStreamProperties(properties);
}

// Each start adds a consumer. Only the first creates the timer, which holds a weak pointer like
// the input's. This always succeeds.
Expected<void, media::SharedFrameError> TranslatorStream::startStream() {
    work_.run([this] {
        ++consumers_;
        if (timer_) {
            return;
        }
        std::weak_ptr<TranslatorStream> weak = weak_from_this();
        timer_ = host_.startTimer(work_, kFramePeriod, kTimerLeeway, [weak] {
            if (auto stream = weak.lock()) {
                stream->tick();
            }
        });
    });
    return {};
}

// Stops are counted down. At one or fewer, the count becomes zero and the timer is reset. For
// example, two starts then two stops go 2 → 1 → 0, and an extra stop at 0 stays at 0.
void TranslatorStream::stopStream() {
    work_.run([this] {
        if (consumers_ <= 1) {
            consumers_ = 0;
            timer_.reset();
            return;
        }
        --consumers_;
    });
}

int TranslatorStream::consumers() const {
    int count = 0;
    work_.run([this, &count] { count = consumers_; });
    return count;
}

// This runs on work_, where the timer was started. The latest frame is used; otherwise the
// placeholder; if neither exists, nothing is sent.
void TranslatorStream::tick() {
    if (consumers_ <= 0) {
        return;
    }
    std::optional<media::PixelBuffer> picture = frames_->latest();
    if (!picture) {
        picture = placeholder_;
    }
    if (!picture) {
        return;
    }
    const std::uint64_t now = host_.clock().now();
    // One clock reading serves as both the sample's time and the send time, with a fixed
    // one-thirtieth duration.
    stream_->send(SampleBuffer{std::move(picture), kThirtiethOfASecond, now}, now);
}

}  // namespace vexilo::camera
