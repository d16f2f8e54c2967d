/// \file
/// Which language the other party of a call speaks, read from the provider's transcription of their speech:
/// the text of each conversation item is collected, and a language is taken from the provider's own tag or,
/// failing that, from a language recogniser. The first decision is taken at once; a later change needs two
/// completed items in a row that agree.
#pragma once

#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "vexilo/platform/LanguageRecognizer.h"

namespace vexilo::session {

/// A value without a lock; its owner guards it. Memory stays bounded: 16 open items of at most 4,096
/// characters each, 128 completed item ids.
class RemoteLanguageDetection {
  public:
    /// The twelve language codes a decision can name.
    static const std::set<std::string, std::less<>>& supported();

    /// Takes one provider event; returns a code when the decision has just been made or changed. The
    /// recogniser is asked only when the event carries no usable language tag of its own.
    std::optional<std::string> observe(const nlohmann::json& event,
                                       const platform::LanguageRecognizer& recognizer);

    const std::optional<std::string>& selected() const { return selected_; }
    const std::optional<std::string>& candidate() const { return candidate_; }
    int candidateCount() const { return candidateCount_; }
    /// Accumulated text of the open items.
    const std::map<std::string, std::string>& texts() const { return texts_; }
    /// Ids of completed items, oldest first.
    const std::deque<std::string>& finished() const { return finished_; }

  private:
    /// Stores the item's new text (or forgets a completed item) and returns that text.
    std::string record(const std::string& item, const nlohmann::json& event, std::string_view type,
                       bool completed);
    std::optional<std::string> decide(const std::string& code, bool completed);

    std::optional<std::string> selected_;
    std::map<std::string, std::string> texts_;
    std::deque<std::string> finished_;
    std::optional<std::string> candidate_;
    int candidateCount_ = 0;
};

}  // namespace vexilo::session
