/// \file
/// The sink stream's authorisation, start, pulls and stop.
#include "vexilo/camera/TranslatorInput.h"

#include "vexilo/camera/CameraStreamRules.h"

namespace vexilo::camera {
namespace {

// Values are fixed, so a client always sees format 0 at one thirtieth of a second and one buffer
// needed to start.
Properties inputPropertyTable() {
    return {{PropertyKey::streamActiveFormatIndex, std::int64_t{0}},
            {PropertyKey::streamFrameDuration, kThirtiethOfASecond},
            {PropertyKey::streamSinkBufferQueueSize, TranslatorInput::kBufferQueueSize},
            {PropertyKey::streamSinkBuffersRequiredForStartup, std::int64_t{1}},
            {PropertyKey::streamSinkEndOfData, false}};
}

}  // namespace

// The input is only ever made as a shared_ptr, which weak_from_this() in startStream and consume
// requires.
std::shared_ptr<TranslatorInput> TranslatorInput::create(CameraHost& host,
                                                         std::shared_ptr<LatestCameraFrame> frames,
                                                         std::vector<StreamFormat> formats) {
    return std::shared_ptr<TranslatorInput>(new TranslatorInput(host, std::move(frames), std::move(formats)));
}

TranslatorInput::TranslatorInput(CameraHost& host, std::shared_ptr<LatestCameraFrame> frames,
                                 std::vector<StreamFormat> formats)
    : host_(host), frames_(std::move(frames)), formats_(std::move(formats)) {
    stream_ = host_.createStream({kLocalizedName, kIdentifier, StreamDirection::sink}, *this);
}

// The timer is reset through work_, the queue its ticks run on.
TranslatorInput::~TranslatorInput() {
    work_.run([this] { timer_.reset(); });
}

PropertyKeys TranslatorInput::availableProperties() const {
    return keysOf(inputPropertyTable());
}

Properties TranslatorInput::streamProperties(const PropertyKeys& keys) const {
    return answered(inputPropertyTable(), keys);
}

// Properties are only checked; nothing is stored, so later answers are unchanged.
Expected<void, media::SharedFrameError> TranslatorInput::setStreamProperties(const Properties& properties) {
    return checkStreamProperties(properties);
}

// A client is refused when the host does not authorise it, or when another client is already
// active or authorised. The same client asking again is accepted. For example, with client 1
// active, client 2 gets false.
bool TranslatorInput::authorizedToStartStream(const CameraClient& client) {
    bool authorized = false;
    work_.run([this, &client, &authorized] {
        if (!host_.isAuthorizedHost(client)) {
            return;
        }
        if (activeClient_ && activeClient_->id != client.id) {
            return;
        }
        if (authorizedClient_ && authorizedClient_->id != client.id) {
            return;
        }
        authorizedClient_ = client;
        authorized = true;
    });
    return authorized;
}

// Without an authorised client this fails with invalidFrame. A second start while the timer runs
// succeeds and changes nothing.
Expected<void, media::SharedFrameError> TranslatorInput::startStream() {
    bool started = false;
    work_.run([this, &started] {
        if (!authorizedClient_) {
            return;
        }
        started = true;
        if (timer_) {
            return;
        }
        activeClient_ = authorizedClient_;
        // The slot is emptied and the generation bumped, so a pull completion left over from an
        // earlier run is ignored by completed().
        frames_->clear();
        ++generation_;
        consuming_ = false;
        std::weak_ptr<TranslatorInput> weak = weak_from_this();
        // The timer holds only a weak pointer, so it does not keep the input alive, and ticks
        // after destruction do nothing.
        timer_ = host_.startTimer(work_, kFramePeriod, kTimerLeeway, [weak] {
            if (auto input = weak.lock()) {
                input->consume();
            }
        });
    });
    if (!started) {
        return Unexpected(media::SharedFrameError::invalidFrame());
    }
    return {};
}

void TranslatorInput::stopStream() {
    work_.run([this] { stop(); });
}

// Only the active or authorised client's departure stops the sink; any other client's disconnect
// is ignored.
void TranslatorInput::disconnect(const CameraClient& client) {
    work_.run([this, &client] {
        if ((activeClient_ && activeClient_->id == client.id) ||
            (authorizedClient_ && authorizedClient_->id == client.id)) {
            stop();
        }
    });
}

// Clearing both clients lets another client be authorised afterwards, and the bumped generation
// voids any pull in flight. Emptying the slot makes the video stream fall back to its placeholder.
void TranslatorInput::stop() {
    timer_.reset();
    ++generation_;
    consuming_ = false;
    authorizedClient_.reset();
    activeClient_.reset();
    frames_->clear();
}

// This runs on work_, from a tick or from completed(). consuming_ keeps at most one pull
// outstanding.
void TranslatorInput::consume() {
    if (!activeClient_ || !timer_ || consuming_) {
        return;
    }
    consuming_ = true;
    const std::uint64_t generation = generation_;
    std::weak_ptr<TranslatorInput> weak = weak_from_this();
    // The completion is moved onto work_ with async, so completed() touches state only on that
    // queue. Weak pointers let a destroyed input drop it.
    stream_->consumeSampleBuffer(*activeClient_, [weak, generation](PulledSample pulled) {
        auto input = weak.lock();
        if (!input) {
            return;
        }
        input->work_.async([weak, generation, pulled = std::move(pulled)]() mutable {
            if (auto alive = weak.lock()) {
                alive->completed(generation, std::move(pulled));
            }
        });
    });
}

// A completion from an older generation is dropped; for example, a pull made in generation 3 after
// stop() has raised it to 4. consuming_ then stays as stop() left it.
void TranslatorInput::completed(std::uint64_t generation, PulledSample pulled) {
    if (generation != generation_ || !activeClient_) {
        return;
    }
    consuming_ = false;
    // On error consuming_ is already false, so the next tick pulls again.
    if (pulled.error) {
        return;
    }
    // Only images that pass isCameraPicture are published; the stream is then told the sequence
    // number and the current time.
    if (pulled.sample && pulled.sample->image && isCameraPicture(*pulled.sample->image)) {
        frames_->publish(*pulled.sample->image);
        stream_->notifyScheduledOutputChanged(pulled.sequenceNumber, host_.clock().now());
    }
    // When the host reports more buffers, the next pull starts at once instead of waiting for a
    // tick.
    if (pulled.moreBuffers) {
        consume();
    }
}

// The snapshot is taken on work_, so it sees the fields between queued steps.
TranslatorInput::State TranslatorInput::state() const {
    State state;
    work_.run([this, &state] {
        if (authorizedClient_) {
            state.authorizedClient = authorizedClient_->id;
        }
        if (activeClient_) {
            state.activeClient = activeClient_->id;
        }
        state.running = timer_ != nullptr;
        state.consuming = consuming_;
        state.generation = generation_;
    });
    return state;
}

}  // namespace vexilo::camera
