// The provider-event reducer: source speech items become turns, linked answer items their translation.
#include "Reducer.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "JsonRead.h"

namespace vexilo::core {

namespace {

constexpr std::string_view kSpeechStarted = "input_audio_buffer.speech_started";
constexpr std::string_view kTranscriptionPrefix = "conversation.item.input_audio_transcription.";
constexpr std::string_view kItemCreated = "conversation.item.created";
constexpr std::string_view kDeltaSuffix = ".delta";
constexpr std::string_view kCompletedSuffix = ".completed";
constexpr std::string_view kDoneSuffix = ".done";

// Answer text comes as delta or done events of either the text stream or the audio-transcript
// stream; both kinds feed the same per-item text.
bool isAnswerText(std::string_view type) {
    return type == "response.text.delta" || type == "response.audio_transcript.delta" ||
           type == "response.text.done" || type == "response.audio_transcript.done";
}

// Returns a function-local static empty string when findText finds nothing, so callers can bind a
// reference without copying.
const std::string& textOrEmpty(const nlohmann::ordered_json& value, std::string_view key) {
    static const std::string kEmpty;
    const std::string* text = findText(value, key);
    return text == nullptr ? kEmpty : *text;
}

}  // namespace

std::optional<Turn> Reducer::apply(const nlohmann::ordered_json& event, Speaker speaker,
                                   const std::string& sessionId, std::uint64_t epoch,
                                   std::int64_t startedMs) {
    // The view points into event or into the static empty string, so it stays valid for the whole
    // call.
    const std::string_view type = textOrEmpty(event, "type");
    const std::string& itemId = textOrEmpty(event, "item_id");
    // Speech start and every event under the transcription prefix count as source events, and any
    // of them creates the turn if it is missing.
    const bool isSource = type == kSpeechStarted || type.starts_with(kTranscriptionPrefix);
    // Source and answer events without an item id are dropped before any state changes, because
    // that id keys both turns and answer text; item.created carries its ids elsewhere.
    if ((isSource || isAnswerText(type)) && itemId.empty()) {
        return std::nullopt;
    }

    std::optional<Turn> changed;
    if (isSource) {
        changed = applySource(event, type, itemId, NewTurn{speaker, sessionId, epoch, startedMs});
    } else if (type == kItemCreated) {
        changed = applyLink(event);
    } else if (isAnswerText(type)) {
        changed = applyAnswerText(event, type, itemId);
    }
    // trim runs after every event, even one that changed nothing. The returned copy is taken
    // before trimming, so it can describe a turn that has just been dropped.
    trim();
    return changed;
}

std::optional<Turn> Reducer::applySource(const nlohmann::ordered_json& event, std::string_view type,
                                         const std::string& itemId, const NewTurn& newTurn) {
    Turn* turn = findTurn(itemId);
    // The first event for an item creates the turn with the caller's speaker, session, epoch and
    // start time; later events never change them.
    if (turn == nullptr) {
        turn = &turns_.emplace_back(
            Turn{itemId, newTurn.sessionId, "", "", newTurn.epoch, newTurn.startedMs, newTurn.speaker});
    }
    // Deltas append: "Hel" then "lo" give "Hello".
    if (type.ends_with(kDeltaSuffix)) {
        if (const std::string* delta = findText(event, "delta")) {
            turn->original += *delta;
        }
    }
    // A completed transcript replaces the accumulated deltas, so "Helo" becomes the final "Hello";
    // speech_started has neither suffix and only creates the turn.
    if (type.ends_with(kCompletedSuffix)) {
        if (const std::string* transcript = findText(event, "transcript")) {
            turn->original = *transcript;
        }
    }
    // Refreshing here also picks up answers that were linked to this item before its turn existed.
    return refreshTranslation(itemId);
}

std::optional<Turn> Reducer::applyLink(const nlohmann::ordered_json& event) {
    const nlohmann::ordered_json* item = findMember(event, "item");
    const std::string* role = item == nullptr ? nullptr : findText(*item, "role");
    const std::string* answerId = item == nullptr ? nullptr : findText(*item, "id");
    const std::string* sourceId = findText(event, "previous_item_id");
    // Only assistant items with an id and a previous item id are linked; any other created event
    // changes nothing.
    if (role == nullptr || *role != "assistant" || answerId == nullptr || sourceId == nullptr) {
        return std::nullopt;
    }
    // A repeated created event for the same answer re-points the link but keeps the answer's first
    // position in assistantOrder_.
    auto [link, inserted] = assistantSource_.try_emplace(*answerId, *sourceId);
    if (inserted) {
        assistantOrder_.push_back(*answerId);
    } else {
        link->second = *sourceId;
    }
    return refreshTranslation(*sourceId);
}

std::optional<Turn> Reducer::applyAnswerText(const nlohmann::ordered_json& event, std::string_view type,
                                             const std::string& itemId) {
    // operator[] creates the entry even when no link exists yet, so text that arrives before its
    // created event is kept and shown once the link appears.
    std::string& text = assistantText_[itemId];
    if (type.ends_with(kDeltaSuffix)) {
        if (const std::string* delta = findText(event, "delta")) {
            text += *delta;
        }
    } else if (type.ends_with(kDoneSuffix)) {
        if (const std::string* transcript = findText(event, "transcript")) {
            text = *transcript;
        } else if (const std::string* replacement = findText(event, "text")) {
            text = *replacement;
        }
    }
    const auto link = assistantSource_.find(itemId);
    if (link == assistantSource_.end()) {
        return std::nullopt;
    }
    const std::string sourceId = link->second;
    return refreshTranslation(sourceId);
}

std::optional<Turn> Reducer::refreshTranslation(const std::string& sourceId) {
    Turn* turn = findTurn(sourceId);
    if (turn == nullptr) {
        return std::nullopt;
    }
    // The translation is rebuilt from scratch as the texts of every answer linked to this source,
    // in first-link order: answers A then B linked to turn T give text(A) followed by text(B). A
    // linked answer with no text yet adds nothing.
    std::string translation;
    for (const std::string& answerId : assistantOrder_) {
        const auto link = assistantSource_.find(answerId);
        if (link == assistantSource_.end() || link->second != sourceId) {
            continue;
        }
        if (const auto text = assistantText_.find(answerId); text != assistantText_.end()) {
            translation += text->second;
        }
    }
    turn->translation = std::move(translation);
    return *turn;
}

// A linear search; during a call turns_ holds at most kMaxTurns + 1 entries. The pointer is valid
// until the deque next changes.
Turn* Reducer::findTurn(std::string_view id) {
    const auto found =
        std::find_if(turns_.begin(), turns_.end(), [id](const Turn& turn) { return turn.id == id; });
    return found == turns_.end() ? nullptr : &*found;
}

void Reducer::trim() {
    // The oldest turns go first, and each removal also erases the links and texts of answers that
    // point at that turn. For example, at 129 turns the first turn is dropped together with its
    // answers.
    while (turns_.size() > kMaxTurns) {
        // The id is moved out before pop_front destroys the turn, because the erase predicate
        // still needs it.
        const std::string removedId = std::move(turns_.front().id);
        turns_.pop_front();
        std::erase_if(assistantOrder_, [&](const std::string& answerId) {
            const auto link = assistantSource_.find(answerId);
            if (link == assistantSource_.end() || link->second != removedId) {
                return false;
            }
            assistantSource_.erase(link);
            assistantText_.erase(answerId);
            return true;
        });
    }
    // Past 512 links, all answer state is dropped at once; translations already stored in turns
    // remain.
    if (assistantSource_.size() > kMaxAnswerEntries) {
        assistantSource_.clear();
        assistantOrder_.clear();
        assistantText_.clear();
    }
    // Text entries can outnumber links because text is stored before its link; past 512 entries
    // every text is cleared, while the links stay.
    if (assistantText_.size() > kMaxAnswerEntries) {
        assistantText_.clear();
    }
}

}  // namespace vexilo::core
