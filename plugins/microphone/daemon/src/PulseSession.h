/// \file
/// vexilo-microphone's one connection to the sound server (libpulse, threaded main loop, no autospawn):
/// loading and unloading modules and asking a source's state. Calls block the caller until the server
/// answers or the connection is lost; they are made from the daemon's main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;

namespace vexilo::microphone {

class PulseSession {
  public:
    /// `changed` runs on the library's thread whenever the connection or a source changes; it must only
    /// signal the owner.
    explicit PulseSession(std::function<void()> changed);
    ~PulseSession();
    PulseSession(const PulseSession&) = delete;
    PulseSession& operator=(const PulseSession&) = delete;

    /// Connects when not connected; false when no server answers (the reason is logged by the caller).
    bool connect();
    bool connected() const;
    /// Why the last connection failed or ended.
    std::string lastError() const;

    /// Loads a module; its index, or none with lastError() set.
    std::optional<std::uint32_t> loadModule(const std::string& name, const std::string& arguments);
    void unloadModule(std::uint32_t index);
    /// Unloads every module called `name` whose arguments contain `argument` as a whole word.
    void unloadModulesWith(const std::string& name, const std::string& argument);
    /// Whether the named source has a recorder taking its data (state running).
    bool sourceIsRunning(const std::string& source);

  private:
    void disconnectLocked();
    // Waits (with the loop locked) until `operation` completes or the connection is lost.
    void wait(pa_operation* operation);

    std::function<void()> changed_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

}  // namespace vexilo::microphone
