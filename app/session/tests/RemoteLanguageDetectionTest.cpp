// Deciding the other party's language from transcription events: thresholds, tags, votes and the bounded
// per-item bookkeeping, with a recogniser whose answer each case sets; then CLD2 itself.
#include <gtest/gtest.h>

#include "app/session/RemoteLanguageDetection.h"
#include "vexilo/platform/FakeLanguageRecognizer.h"

namespace vexilo::session {
namespace {

using nlohmann::json;
using platform::LanguageHypothesis;

// Deltas of the same item add up, so the recogniser sees the item's whole text so far, not just
// this piece.
json delta(const std::string& item, const std::string& text) {
    return {
        {"type", "conversation.item.input_audio_transcription.delta"}, {"item_id", item}, {"delta", text}};
}
json completed(const std::string& item, const std::string& transcript) {
    return {{"type", "conversation.item.input_audio_transcription.completed"},
            {"item_id", item},
            {"transcript", transcript}};
}
// The tag is JSON rather than text so that cases can pass a non-string tag such as 7.
json tagged(json event, json language) {
    event["language"] = std::move(language);
    return event;
}

// 7 + 5 letters with the space not counted: exactly the open-item minimum.
constexpr char kTwelveLetters[] = "bonjour madam";  // 12 letters
constexpr char kElevenLetters[] = "bonjour mada";
// Each ideograph counts as one letter, so this text also reaches the open-item minimum of 12.
constexpr char kChinese[] = "你好我是小明今天天气很好";  // 12 ideographs

struct Step {
    json event;
    std::optional<std::string> returned;
};
// The answer is what the fake recogniser returns to every query in the case. recogniserAsked is
// checked after the last step, so false proves the outcome came from letter counts or a tag alone.
struct Case {
    const char* name;
    std::vector<LanguageHypothesis> answer;
    std::vector<Step> steps;
    bool recogniserAsked = true;
};

// The table shows these rules. An open item needs 12 letters and confidence 0.9; a completed item
// needs 4 letters and 0.8. A supported tag decides without the recogniser, while "unknown", "auto"
// and non-string tags fall back to it and an empty tag yields nothing. Once a language is decided,
// a different one needs two completed items in a row; an agreeing item resets that count, and
// unsupported items leave it as it is.
TEST(RemoteLanguageDetectionTest, DecidesAsTheRulesSay) {
    // 0.95 clears both confidence thresholds; only the top hypothesis decides here.
    const std::vector<LanguageHypothesis> french{{"fr", 0.95}, {"it", 0.03}};
    // 0.85 lies between the open-item threshold (0.9) and the completed-item one (0.8), so in the
    // vote cases only completed items can back German.
    const std::vector<LanguageHypothesis> german{{"de", 0.85}};
    const std::vector<Case> cases = {
        {"first open item with 12 letters decides at once", french, {{delta("a", kTwelveLetters), "fr"}}},
        {"open item with 11 letters yields nothing",
         french,
         {{delta("a", kElevenLetters), std::nullopt}},
         false},
        {"deltas add up to 12 letters",
         french,
         {{delta("a", "bonjour"), std::nullopt}, {delta("a", " madam"), "fr"}}},
        {"punctuation is no letter", french, {{completed("a", "oui!"), std::nullopt}}, false},
        {"completed item with 4 letters decides", french, {{completed("a", "ouis"), "fr"}}},
        {"completed item with 3 letters yields nothing",
         french,
         {{completed("a", "o u i"), std::nullopt}},
         false},
        {"combining marks count as letters", french, {{completed("a", "e\u0301e\u0301"), "fr"}}},
        {"open item below 0.9 yields nothing", {{"fr", 0.89}}, {{delta("a", kTwelveLetters), std::nullopt}}},
        {"completed item at 0.8 decides", {{"fr", 0.8}}, {{completed("a", kTwelveLetters), "fr"}}},
        {"completed item below 0.8 yields nothing",
         {{"fr", 0.79}},
         {{completed("a", kTwelveLetters), std::nullopt}}},
        {"no hypothesis yields nothing", {}, {{completed("a", kTwelveLetters), std::nullopt}}},
        {"recogniser's zh-Hant gives zh", {{"zh-Hant", 0.99}}, {{delta("a", kChinese), "zh"}}},
        {"tag zh-Hans gives zh without the recogniser",
         french,
         {{tagged(delta("a", kChinese), "zh-Hans"), "zh"}},
         false},
        {"upper-case tag with empty pieces",
         french,
         {{tagged(delta("a", kChinese), "-EN--us"), "en"}},
         false},
        {"tag unknown asks the recogniser", french, {{tagged(delta("a", kTwelveLetters), "unknown"), "fr"}}},
        {"tag auto asks the recogniser", french, {{tagged(delta("a", kTwelveLetters), "auto"), "fr"}}},
        {"empty tag yields nothing", french, {{tagged(delta("a", kTwelveLetters), ""), std::nullopt}}, false},
        {"tag that is not a string asks the recogniser",
         french,
         {{tagged(delta("a", kTwelveLetters), 7), "fr"}}},
        {"unsupported language changes nothing",
         {{"it", 0.99}},
         {{completed("a", kTwelveLetters), std::nullopt}}},
        {"two completed items switch, one does not",
         german,
         {{tagged(delta("a", kTwelveLetters), "fr"), "fr"},
          {completed("b", kTwelveLetters), std::nullopt},
          {completed("c", kTwelveLetters), "de"}}},
        {"an agreeing item in between resets the count",
         german,
         {{tagged(delta("a", kTwelveLetters), "fr"), "fr"},
          {completed("b", kTwelveLetters), std::nullopt},
          {tagged(completed("c", kTwelveLetters), "fr"), std::nullopt},
          {completed("d", kTwelveLetters), std::nullopt},
          {completed("e", kTwelveLetters), "de"}}},
        {"unsupported items keep the candidate",
         german,
         {{tagged(delta("a", kTwelveLetters), "fr"), "fr"},
          {completed("b", kTwelveLetters), std::nullopt},
          {tagged(completed("c", kTwelveLetters), "it"), std::nullopt},
          {completed("d", kTwelveLetters), "de"}}},
        {"open items do not vote once decided",
         german,
         {{tagged(delta("a", kTwelveLetters), "fr"), "fr"},
          {delta("b", kTwelveLetters), std::nullopt},
          {delta("c", kTwelveLetters), std::nullopt},
          {completed("d", kTwelveLetters), std::nullopt}}},
        {"a completed item's later events are ignored",
         french,
         {{completed("a", "ab"), std::nullopt}, {delta("a", kTwelveLetters), std::nullopt}},
         false},
        {"other event types are ignored",
         french,
         {{json{{"type", "response.text.delta"}, {"item_id", "a"}, {"delta", kTwelveLetters}}, std::nullopt},
          {json{{"type", "conversation.item.input_audio_transcription"}, {"item_id", "a"}}, std::nullopt}},
         false},
        {"mistyped members count as missing",
         french,
         {{json{{"type", 5}, {"item_id", "a"}, {"delta", kTwelveLetters}}, std::nullopt},
          {json{{"type", "conversation.item.input_audio_transcription.delta"}, {"item_id", 1}}, std::nullopt},
          {json{
               {"type", "conversation.item.input_audio_transcription.delta"}, {"item_id", "a"}, {"delta", 1}},
           std::nullopt},
          {json::array({1, 2}), std::nullopt},
          {json("text"), std::nullopt}},
         false},
        {"transcript, then text, then the previous text",
         french,
         {{delta("a", "bon"), std::nullopt},
          {json{{"type", "conversation.item.input_audio_transcription.completed"},
                {"item_id", "a"},
                {"text", "ouis"}},
           "fr"}}},
        {"a completed item without text keeps what its deltas said",
         french,
         {{delta("a", "bonjour"), std::nullopt},
          {json{{"type", "conversation.item.input_audio_transcription.completed"}, {"item_id", "a"}}, "fr"}}},
    };
    // A fresh recogniser and detection per case keeps texts, votes and decisions from leaking
    // between cases.
    for (const auto& c : cases) {
        platform::FakeLanguageRecognizer recognizer;
        recognizer.answer(c.answer);
        RemoteLanguageDetection detection;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(detection.observe(c.steps[i].event, recognizer), c.steps[i].returned)
                << c.name << ", step " << i;
        }
        // texts() lists every query the fake recogniser received, so it is non-empty exactly when
        // the recogniser was asked.
        EXPECT_EQ(!recognizer.texts().empty(), c.recogniserAsked) << c.name;
    }
}

// "bonjour " has 7 letters, below 12, so it is not sent alone. The second delta brings the item to
// 18, and the joined text is sent once. The 0.5 answer decides nothing, yet the query is still
// recorded.
TEST(RemoteLanguageDetectionTest, TheRecogniserReadsTheWholeItemText) {
    platform::FakeLanguageRecognizer recognizer;
    recognizer.answer({{"fr", 0.5}});
    RemoteLanguageDetection detection;
    detection.observe(delta("a", "bonjour "), recognizer);
    detection.observe(delta("a", "tout le monde"), recognizer);
    EXPECT_EQ(recognizer.texts(), std::vector<std::string>{"bonjour tout le monde"});
}

// The finished item ids are capped at 128 with the oldest dropped. The open-item texts are capped
// at 16, and a new id beyond that empties the store instead of evicting one entry.
TEST(RemoteLanguageDetectionTest, BookkeepingStaysBounded) {
    platform::FakeLanguageRecognizer recognizer;
    RemoteLanguageDetection detection;
    // Each "x" has 1 letter, below the completed minimum of 4, so nothing is decided. The 129th id
    // pushes item0 out.
    for (int i = 0; i < 129; ++i) {
        detection.observe(completed("item" + std::to_string(i), "x"), recognizer);
    }
    ASSERT_EQ(detection.finished().size(), 128U);
    EXPECT_EQ(detection.finished().front(), "item1") << "the oldest id left";
    recognizer.answer({{"fr", 0.99}});
    // item0 was evicted from the finished list, so it counts as new: "ouis" has 4 letters, and
    // 0.99 decides French.
    EXPECT_EQ(detection.observe(completed("item0", "ouis"), recognizer), "fr") << "considered again";

    for (int i = 0; i < 16; ++i) {
        detection.observe(delta("open" + std::to_string(i), "x"), recognizer);
    }
    // Sixteen one-letter deltas each open an item without deciding, which fills the store to its
    // cap.
    EXPECT_EQ(detection.texts().size(), 16U);
    // open3 is already held, so its text grows and nothing is cleared.
    detection.observe(delta("open3", "y"), recognizer);
    EXPECT_EQ(detection.texts().size(), 16U) << "a known item does not empty the store";
    // A 17th distinct id clears all sixteen texts and keeps only its own.
    detection.observe(delta("another", "z"), recognizer);
    EXPECT_EQ(detection.texts(), (std::map<std::string, std::string>{{"another", "z"}}));
}

// The text is "x" followed by 5,000 characters of 3 bytes each (e plus a two-byte combining mark).
// Keeping the last 4,096 characters drops the "x" and 904 characters, leaving 12,288 bytes that
// start with a base letter, never a lone mark.
TEST(RemoteLanguageDetectionTest, KeepsTheLast4096CharactersWithoutSplittingOne) {
    platform::FakeLanguageRecognizer recognizer;
    RemoteLanguageDetection detection;
    std::string text = "x";
    for (int i = 0; i < 5'000; ++i) {
        text += "e\u0301";  // one character of two scalars
    }
    detection.observe(delta("a", text), recognizer);
    const std::string& kept = detection.texts().at("a");
    EXPECT_EQ(kept.size(), 4'096U * 3) << "4,096 whole characters of three bytes";
    EXPECT_EQ(kept.substr(0, 3), "e\u0301");

    // Megabytes of one transcript stay 4,096 characters.
    detection.observe(delta("b", std::string(3'000'000, 'a')), recognizer);
    // After the second 3 MB delta, the kept text is 4,096 'b's, so nothing of the first delta
    // survives.
    detection.observe(delta("b", std::string(3'000'000, 'b')), recognizer);
    EXPECT_EQ(detection.texts().at("b"), std::string(4'096, 'b'));
}

// The set uses std::less<> so it can be searched with string views; its twelve codes match the
// CLD2 test's sentence list.
TEST(RemoteLanguageDetectionTest, ClaimsOnlyTheTwelveCodes) {
    EXPECT_EQ(RemoteLanguageDetection::supported(),
              (std::set<std::string, std::less<>>{"en", "zh", "ja", "ko", "fr", "de", "es", "pt", "ru", "ar",
                                                  "vi", "th"}));
}

}  // namespace
}  // namespace vexilo::session
