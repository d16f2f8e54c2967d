/// \file
/// Chunks are kept exactly as offered: no splitting, joining or resampling.
#include "app/session/AudioSendQueue.h"

#include <cassert>

namespace vexilo::session {

void AudioSendQueue::push(QByteArray chunk) {
    assert(fits(chunk.size()) && "a chunk larger than the queue");
    // Drops whole chunks, oldest first, until the new one fits. For example, three 20,000-byte
    // chunks plus a 10,000-byte push drop one and leave 50,000. Because the chunk fits on its own,
    // an empty queue always has room.
    while (bytes_ + chunk.size() > kCapacityBytes && !chunks_.empty()) {
        bytes_ -= chunks_.front().size();
        chunks_.pop_front();
    }
    bytes_ += chunk.size();
    chunks_.push_back(std::move(chunk));
}

std::optional<QByteArray> AudioSendQueue::takeOldest() {
    if (chunks_.empty()) {
        return std::nullopt;
    }
    QByteArray chunk = std::move(chunks_.front());
    chunks_.pop_front();
    // Keeps bytes_ equal to the sum of the queued chunks' sizes.
    bytes_ -= chunk.size();
    return chunk;
}

void AudioSendQueue::clear() {
    chunks_.clear();
    bytes_ = 0;
}

}  // namespace vexilo::session
