/// \file
/// Provider events waiting for the main thread: the transport's threads append, the controller drains. Each
/// event is stamped with the core epoch current at its arrival, so events of an older epoch are recognised.
#pragma once

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vexilo::session {

/// Shared between the transport's threads and the main thread; every member is read and written under the
/// lock, which is never held while calling out.
class NativeEventInbox {
  public:
    struct Event {
        std::string speaker;  ///< "local" or "remote"
        nlohmann::json value;
        std::uint64_t epoch = 0;        ///< the inbox epoch at arrival
        std::int64_t milliseconds = 0;  ///< arrival, milliseconds since 1970
    };

    /// Keeps the event while enabled; otherwise it is lost (never replayed later).
    void append(std::string speaker, nlohmann::json value, std::int64_t milliseconds);
    /// Every event kept so far, in arrival order; the inbox is empty afterwards.
    std::vector<Event> take();
    /// Stamps later events with `epoch` and keeps them only while `enabled`.
    void follow(std::uint64_t epoch, bool enabled);

  private:
    std::mutex lock_;
    std::uint64_t epoch_ = 0;
    bool enabled_ = false;
    std::vector<Event> events_;
};

}  // namespace vexilo::session
