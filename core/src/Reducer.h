// The provider-event reducer: folds one speaker's realtime provider events into conversation turns.
#pragma once

#include <cstdint>
#include <deque>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Records.h"

namespace vexilo::core {

class Reducer {
  public:
    static constexpr std::size_t kMaxTurns = 128;
    static constexpr std::size_t kMaxAnswerEntries = 512;

    // Applies one event; returns a copy of the turn it changed, if any. The speaker, session id, epoch and
    // start time are used only when the event creates a turn.
    std::optional<Turn> apply(const nlohmann::ordered_json& event, Speaker speaker,
                              const std::string& sessionId, std::uint64_t epoch, std::int64_t startedMs);

    const std::deque<Turn>& turns() const { return turns_; }
    std::size_t linkCount() const { return assistantSource_.size(); }
    std::size_t answerTextCount() const { return assistantText_.size(); }

  private:
    struct NewTurn {
        Speaker speaker;
        const std::string& sessionId;
        std::uint64_t epoch;
        std::int64_t startedMs;
    };

    std::optional<Turn> applySource(const nlohmann::ordered_json& event, std::string_view type,
                                    const std::string& itemId, const NewTurn& newTurn);
    std::optional<Turn> applyLink(const nlohmann::ordered_json& event);
    std::optional<Turn> applyAnswerText(const nlohmann::ordered_json& event, std::string_view type,
                                        const std::string& itemId);
    std::optional<Turn> refreshTranslation(const std::string& sourceId);
    Turn* findTurn(std::string_view id);
    void trim();

    std::deque<Turn> turns_;
    std::deque<std::string> assistantOrder_;
    std::unordered_map<std::string, std::string> assistantSource_;
    std::unordered_map<std::string, std::string> assistantText_;
};

}  // namespace vexilo::core
