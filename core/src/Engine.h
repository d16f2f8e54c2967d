// The engine behind the C interface: session phases, turns, settings and store, one command at a time.
#pragma once

#include <array>
#include <functional>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "Records.h"
#include "Reducer.h"
#include "Result.h"
#include "Settings.h"
#include "Store.h"

namespace vexilo::core {

// What an engine is opened with: its store, the stored settings and the initial session.
struct EngineState {
    Store store;
    Settings settings;
    Session session;
};

// Opens the store and reads the settings and the latest session id from it.
Result<EngineState> openEngineState(const std::string& path);

// The reply text {"error":code,"ok":false}.
std::string errorReply(std::string_view code);

class Engine {
  public:
    static constexpr std::size_t kMaxTurns = 128;

    explicit Engine(EngineState state);

    // Runs one parsed command under the engine's lock and returns the reply text. An internal fault
    // of the command is answered with "internal_panic" and poisons the engine for good.
    std::string command(const nlohmann::ordered_json& command);

    // For tests: runs inside every later command's locked work, where it may raise an internal fault.
    void setFaultInjectorForTesting(std::function<void()> injector);

  private:
    using Op = Result<void> (Engine::*)(const nlohmann::ordered_json& command);
    struct OpEntry {
        std::string_view name;
        Op run;
    };
    static const std::array<OpEntry, 11> kOps;

    std::string dispatch(const nlohmann::ordered_json& command);
    Result<void> start(const nlohmann::ordered_json& command);
    Result<void> ready(const nlohmann::ordered_json& command);
    Result<void> reconnecting(const nlohmann::ordered_json& command);
    Result<void> stop(const nlohmann::ordered_json& command);
    Result<void> stopped(const nlohmann::ordered_json& command);
    Result<void> fail(const nlohmann::ordered_json& command);
    Result<void> clear(const nlohmann::ordered_json& command);
    Result<void> event(const nlohmann::ordered_json& command);
    Result<void> settings(const nlohmann::ordered_json& command);
    Result<void> exportSession(const nlohmann::ordered_json& command);
    Result<void> snapshotOnly(const nlohmann::ordered_json& command);

    void reset();
    void adopt(Turn turn);
    std::string snapshot() const;

    std::mutex mutex_;
    bool poisoned_ = false;
    EngineState state_;
    std::vector<Turn> turns_;
    Reducer localReducer_;
    Reducer remoteReducer_;
    std::function<void()> faultInjector_;
};

}  // namespace vexilo::core
