/// \file
/// Per-item transcript bookkeeping and the vote that settles the other party's language.
#include "app/session/RemoteLanguageDetection.h"

#include <algorithm>
#include <cstdint>

#include "common/Graphemes.h"
#include "common/Json.h"
#include "common/Letters.h"

namespace vexilo::session {
namespace {

// Only events whose type starts with this prefix reach the vote; any other provider event is
// ignored before its item is looked at.
constexpr std::string_view kTranscriptionPrefix = "conversation.item.input_audio_transcription.";
// Each item's text is cut to its last 4,096 grapheme characters, so a long monologue keeps only
// its newest words.
constexpr std::size_t kTailCharacters = 4'096;
// When a seventeenth open item arrives, all open texts are dropped at once rather than only the
// oldest.
constexpr std::size_t kOpenItems = 16;
constexpr std::size_t kFinishedItems = 128;
// Letters needed before a language is looked for: an open item must carry 12, a completed one 4,
// since its text is final.
constexpr std::size_t kLettersOpen = 12;
constexpr std::size_t kLettersCompleted = 4;
constexpr std::size_t kHypotheses = 2;
// The recogniser's best hypothesis must reach 0.9 on open text and 0.8 on completed text.
constexpr double kConfidenceOpen = 0.9;
constexpr double kConfidenceCompleted = 0.8;
constexpr int kVotesToSwitch = 2;

/// "zh-Hans" → "zh", "-EN-us" → "en"; empty when the tag has no piece.
std::string primaryCode(std::string_view tag) {
    // Only ASCII letters are lowered. For "-EN-us": lowered "-en-us", start 1, next dash at 3,
    // substr(1, 2) gives "en"; with no further dash the length wraps huge and substr takes the
    // rest.
    std::string lowered(tag);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    const auto start = lowered.find_first_not_of('-');
    if (start == std::string::npos) {
        return {};
    }
    return lowered.substr(start, lowered.find('-', start) - start);
}

std::optional<std::string> languageTag(const nlohmann::json& event, const std::string& text, bool completed,
                                       const platform::LanguageRecognizer& recognizer) {
    // The provider's own tag is preferred; "unknown" and "auto" count as no tag and fall through
    // to the recogniser.
    if (auto language = common::stringMember(event, "language");
        language && *language != "unknown" && *language != "auto") {
        return language;
    }
    // Two hypotheses are asked for, but only the front one's probability decides.
    const auto hypotheses = recognizer.hypotheses(text, kHypotheses);
    if (hypotheses.empty() ||
        hypotheses.front().probability < (completed ? kConfidenceCompleted : kConfidenceOpen)) {
        return std::nullopt;
    }
    return hypotheses.front().language;
}

}  // namespace

const std::set<std::string, std::less<>>& RemoteLanguageDetection::supported() {
    static const std::set<std::string, std::less<>> codes{"en", "zh", "ja", "ko", "fr", "de",
                                                          "es", "pt", "ru", "ar", "vi", "th"};
    return codes;
}

std::optional<std::string> RemoteLanguageDetection::observe(const nlohmann::json& event,
                                                            const platform::LanguageRecognizer& recognizer) {
    const std::string type = common::stringMember(event, "type").value_or("");
    if (!type.starts_with(kTranscriptionPrefix)) {
        return std::nullopt;
    }
    const auto item = common::stringMember(event, "item_id");
    // Events of an item already completed are dropped, so a late delta cannot reopen it.
    if (!item || std::find(finished_.begin(), finished_.end(), *item) != finished_.end()) {
        return std::nullopt;
    }
    const bool completed = type.ends_with(".completed");
    // The text is stored before the letter check, so short deltas still build up the item for
    // later events.
    const std::string text = record(*item, event, type, completed);
    if (common::letterCount(text) < (completed ? kLettersCompleted : kLettersOpen)) {
        return std::nullopt;
    }
    const auto tag = languageTag(event, text, completed, recognizer);
    if (!tag) {
        return std::nullopt;
    }
    // "zh-Hans" becomes "zh" and passes; a code outside the twelve supported ones is dropped here.
    const std::string code = primaryCode(*tag);
    if (!supported().contains(code)) {
        return std::nullopt;
    }
    return decide(code, completed);
}

std::string RemoteLanguageDetection::record(const std::string& item, const nlohmann::json& event,
                                            std::string_view type, bool completed) {
    const auto open = texts_.find(item);
    const std::string previous = open == texts_.end() ? std::string() : open->second;
    std::string text;
    if (type.ends_with(".delta")) {
        text = previous + common::stringMember(event, "delta").value_or("");
    } else {
        // A final event's text is "transcript", else "text", else what the deltas built up.
        text = common::stringMember(event, "transcript")
                   .value_or(common::stringMember(event, "text").value_or(previous));
    }
    // Cut between characters, never inside one.
    text = std::string(common::graphemeSuffix(text, kTailCharacters));
    // A completed item leaves the open texts and joins the finished ids; at 128 ids the oldest is
    // forgotten first.
    if (completed) {
        if (open != texts_.end()) {
            texts_.erase(open);
        }
        if (finished_.size() >= kFinishedItems) {
            finished_.pop_front();
        }
        finished_.push_back(item);
    } else {
        // Clearing happens only for a new item; an item already open is updated in place.
        if (texts_.size() >= kOpenItems && open == texts_.end()) {
            texts_.clear();
        }
        texts_[item] = text;
    }
    return text;
}

std::optional<std::string> RemoteLanguageDetection::decide(const std::string& code, bool completed) {
    // The first usable code is taken at once, even from an open item.
    if (!selected_) {
        selected_ = code;
        return code;
    }
    // After the first decision only completed items vote.
    if (!completed) {
        return std::nullopt;
    }
    // A completed item agreeing with the current language resets any challenger.
    if (code == *selected_) {
        candidate_.reset();
        candidateCount_ = 0;
        return std::nullopt;
    }
    // With "en" selected: completed "fr" makes candidate fr count 1; a second completed "fr"
    // reaches 2, selects fr and returns it. A "de" in between restarts the count at de 1; an "en"
    // in between clears it.
    if (candidate_ == code) {
        if (++candidateCount_ >= kVotesToSwitch) {
            selected_ = code;
            candidate_.reset();
            candidateCount_ = 0;
            return code;
        }
        return std::nullopt;
    }
    candidate_ = code;
    candidateCount_ = 1;
    return std::nullopt;
}

}  // namespace vexilo::session
