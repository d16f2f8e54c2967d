/// \file
/// The audio waiting to go up to the provider: whole chunks, oldest first, at most 64,000 bytes (two
/// seconds of 16 kHz 16-bit mono). When the connection is slower than the audio the oldest is lost, never
/// the newest, so captions stay close to live speech.
#pragma once

#include <QByteArray>
#include <deque>
#include <optional>

namespace vexilo::session {

/// A value without a lock; its owner guards it.
class AudioSendQueue {
  public:
    static constexpr qsizetype kCapacityBytes = 64'000;

    /// Whether a chunk of this size can be queued at all.
    static bool fits(qsizetype size) { return size <= kCapacityBytes; }
    /// Appends `chunk` (one that fits) after removing the oldest chunks it would not fit beside.
    void push(QByteArray chunk);
    /// Takes the oldest chunk out; nullopt when empty.
    std::optional<QByteArray> takeOldest();
    void clear();

    bool empty() const { return chunks_.empty(); }
    qsizetype bytes() const { return bytes_; }
    std::size_t chunks() const { return chunks_.size(); }

  private:
    std::deque<QByteArray> chunks_;
    qsizetype bytes_ = 0;
};

}  // namespace vexilo::session
