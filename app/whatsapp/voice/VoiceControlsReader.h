/// \file
/// WhatsApp's push-to-talk controls as the native voice session sees them: a read is asked for and the tick
/// takes the latest one that has finished. The real reader walks the accessibility tree on a worker thread
/// of its own, since a walk of 150 elements takes about 160 ms, longer than a tick.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/whatsapp/voice/NativeVoiceUI.h"

namespace vexilo::whatsapp {

class VoiceControlsReader {
  public:
    /// One finished read; `number` grows with each.
    struct Snapshot {
        std::optional<NativeVoiceUI> controls;
        std::uint64_t number = 0;
    };

    virtual ~VoiceControlsReader() = default;
    /// Starts a read of the controls of `pid`, unless one is under way.
    virtual void request(pid_t pid) = 0;
    /// The latest finished read, if any.
    virtual std::optional<Snapshot> latest() = 0;
};

/// Reads with `read` on a worker thread; destroying it waits for a read under way. Used on one thread.
class BackgroundVoiceControlsReader final : public VoiceControlsReader {
  public:
    using Read = std::function<std::optional<NativeVoiceUI>(pid_t)>;

    explicit BackgroundVoiceControlsReader(Read read);
    ~BackgroundVoiceControlsReader() override;

    void request(pid_t pid) override;
    std::optional<Snapshot> latest() override;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace vexilo::whatsapp
