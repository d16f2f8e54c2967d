/// \file
/// Following the call application's playback streams.
#include "app/media/RemoteAudioCapture.h"

namespace vexilo::media {

using platform::audio::AudioBuffer;
using platform::audio::AudioServerError;
using platform::audio::MonitorEnd;
using platform::audio::SinkInput;
using platform::audio::SinkInputEvent;

RemoteAudioCapture::RemoteAudioCapture(platform::audio::AudioServer& server,
                                       platform::OtherApplication application, Handlers handlers)
    : server_(server), application_(std::move(application)), handlers_(std::move(handlers)) {
    started_.start();
}

RemoteAudioCapture::~RemoteAudioCapture() {
    stop();
}

QFuture<RemoteAudioCapture::StartOutcome> RemoteAudioCapture::start() {
    QFuture<StartOutcome> outcome = started_.future();
    // Asked outside exclusive(): reaching the server may need its delivery thread. Its first events may come
    // before the watch is kept here; they find the state under the server's lock all the same.
    auto watch = server_.watchSinkInputs([this](const SinkInputEvent& event) { onEvent(event); });
    server_.exclusive([&] {
        if (!watch) {
            fail(watch.error());
        } else if (!ended_) {
            watch_ = std::move(*watch);
        }
    });
    return outcome;
}

void RemoteAudioCapture::stop() {
    server_.exclusive([this] {
        settle(std::nullopt);
        end();
    });
}

void RemoteAudioCapture::onEvent(const SinkInputEvent& event) {
    if (ended_) {
        return;
    }
    switch (event.kind) {
        case SinkInputEvent::Kind::listed:
            for (const SinkInput& sinkInput : event.current) {
                consider(sinkInput, true);
            }
            listed_ = true;
            settleWhenStarted();
            break;
        case SinkInputEvent::Kind::refused:
            fail(event.error);
            break;
        case SinkInputEvent::Kind::added:
        case SinkInputEvent::Kind::changed:
            consider(event.sinkInput, false);
            break;
        case SinkInputEvent::Kind::removed:
            forget(event.sinkInput.index);
            settleWhenStarted();
            break;
        case SinkInputEvent::Kind::lost:
            lose(event.error);
            break;
    }
}

void RemoteAudioCapture::consider(const SinkInput& sinkInput, bool first) {
    // Encoded audio cannot be monitored or converted, so such a stream is left out.
    if (!sinkInput.pcm || !application_.matches(sinkInput.application)) {
        return;
    }
    const auto followed = follows_.find(sinkInput.index);
    if (followed != follows_.end() && !followed->second.waiting && followed->second.sink == sinkInput.sink) {
        return;  // monitored where it plays (a change of volume, say)
    }
    // New, or moved to another sink: the server ended the old monitor stream, a new one follows it there.
    follow(sinkInput, first && followed == follows_.end());
}

void RemoteAudioCapture::follow(const SinkInput& sinkInput, bool first) {
    forget(sinkInput.index);
    const std::uint64_t serial = ++serials_;
    Follow& entry = follows_[sinkInput.index];
    entry.serial = serial;
    entry.sink = sinkInput.sink;
    entry.first = first;
    entry.resampler = std::make_unique<PCM16Resampler>();
    if (first) {
        ++pendingFirst_;
    }
    const std::uint32_t index = sinkInput.index;
    // The handlers may run before monitor() returns, so the entry is looked up again afterwards.
    auto stream = server_.monitor(
        index, {[this, index, serial](const AudioBuffer& buffer) { onBuffer(index, serial, buffer); },
                [this, index, serial] { onStarted(index, serial); },
                [this, index, serial](const MonitorEnd& end) { onEnded(index, serial, end); }});
    if (Follow* started = current(index, serial)) {
        started->stream = std::move(stream);
    }
}

void RemoteAudioCapture::forget(std::uint32_t index) {
    const auto found = follows_.find(index);
    if (found == follows_.end()) {
        return;
    }
    release(found->second);
    follows_.erase(found);
}

RemoteAudioCapture::Follow* RemoteAudioCapture::current(std::uint32_t index, std::uint64_t serial) {
    const auto found = follows_.find(index);
    return found != follows_.end() && found->second.serial == serial ? &found->second : nullptr;
}

void RemoteAudioCapture::onStarted(std::uint32_t index, std::uint64_t serial) {
    if (Follow* started = current(index, serial)) {
        release(*started);
        settleWhenStarted();
    }
}

void RemoteAudioCapture::onEnded(std::uint32_t index, std::uint64_t serial, const MonitorEnd& end) {
    Follow* ended = current(index, serial);
    if (ended == nullptr || ended_) {
        return;
    }
    switch (end.reason) {
        case MonitorEnd::Reason::sinkInputGone: {
            // Its playback stream ended or moved; the watch's removal or change tells which. What it played
            // last goes on as a shorter block.
            if (const QByteArray rest = ended->blocks.flush(); !rest.isEmpty()) {
                deliver({rest});
                ended = current(index, serial);
                if (ended == nullptr || ended_) {
                    return;
                }
            }
            release(*ended);
            ended->waiting = true;
            ended->stream.reset();
            ended->resampler.reset();
            settleWhenStarted();
            break;
        }
        case MonitorEnd::Reason::serverLost:
            lose(end.error);
            break;
        case MonitorEnd::Reason::failed:
            if (ended->first && !settled_) {
                fail(end.error);
            } else {
                forget(index);  // a later stream that cannot be monitored is left out
                settleWhenStarted();
            }
            break;
    }
}

void RemoteAudioCapture::onBuffer(std::uint32_t index, std::uint64_t serial, const AudioBuffer& buffer) {
    Follow* playing = current(index, serial);
    if (playing == nullptr || ended_ || !playing->resampler || buffer.frames() == 0) {
        return;
    }
    deliver(playing->blocks.add(playing->resampler->convert(buffer)));
}

void RemoteAudioCapture::deliver(const QList<QByteArray>& blocks) {
    for (const QByteArray& block : blocks) {
        if (ended_ || !handlers_.onAudio) {
            return;
        }
        handlers_.onAudio(*this, block);
    }
}

void RemoteAudioCapture::release(Follow& follow) {
    if (follow.first) {
        follow.first = false;
        --pendingFirst_;
    }
}

void RemoteAudioCapture::settleWhenStarted() {
    if (listed_ && pendingFirst_ == 0) {
        settle(std::nullopt);
    }
}

void RemoteAudioCapture::settle(const StartOutcome& outcome) {
    if (settled_) {
        return;
    }
    settled_ = true;
    started_.addResult(outcome);
    started_.finish();
}

void RemoteAudioCapture::fail(const AudioServerError& error) {
    settle(error);
    end();
}

void RemoteAudioCapture::lose(const AudioServerError& error) {
    const bool running = settled_;
    settle(error);
    end();
    if (running && !interrupted_) {
        interrupted_ = true;
        if (handlers_.onInterrupted) {
            handlers_.onInterrupted(*this, error);
        }
    }
}

void RemoteAudioCapture::end() {
    ended_ = true;
    // Possibly inside a handler of the watch or of a stream, which the server allows.
    watch_.reset();
    follows_.clear();
}

}  // namespace vexilo::media
