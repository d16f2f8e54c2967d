// The provider-event reducer on its own: the worked sequence, links, replacement rules and bounds.
#include <nlohmann/json.hpp>

#include "Reducer.h"
#include "TestSupport.h"

namespace vexilo::core::testing {
namespace {

// Each helper builds one provider event. link() says the assistant item answerId follows the
// source item sourceId.
json speechStarted(const std::string& itemId) {
    return {{"type", "input_audio_buffer.speech_started"}, {"item_id", itemId}};
}
json link(const std::string& answerId, const std::string& sourceId) {
    return {{"type", "conversation.item.created"},
            {"item", {{"role", "assistant"}, {"id", answerId}}},
            {"previous_item_id", sourceId}};
}
json answerDelta(const std::string& answerId, const std::string& delta) {
    return {{"type", "response.text.delta"}, {"item_id", answerId}, {"delta", delta}};
}

// Each test uses a fresh reducer. apply fixes speaker Remote and session "s1", and uses epoch 3 by
// default so identity fields can be checked.
class ReducerTest : public ::testing::Test {
  protected:
    Reducer reducer;
    const std::string sessionId = "s1";

    // Returns the turn the event changed, or nothing when no turn changed.
    std::optional<Turn> apply(const json& event, std::int64_t startedMs = 0, std::uint64_t epoch = 3) {
        return reducer.apply(event, Speaker::Remote, sessionId, epoch, startedMs);
    }
    std::string translationOf(const std::string& id) {
        for (const Turn& turn : reducer.turns()) {
            if (turn.id == id)
                return turn.translation;
        }
        return "<none>";
    }
};

TEST_F(ReducerTest, WorkedSequence) {
    // speech_started creates the turn with empty text and the identity given here, including
    // startedMs 42.
    auto turn = apply(speechStarted("i1"), 42);
    ASSERT_TRUE(turn);
    EXPECT_EQ(turn->id, "i1");
    EXPECT_EQ(turn->original, "");
    EXPECT_EQ(turn->startedMs, 42);
    EXPECT_EQ(turn->epoch, 3U);
    EXPECT_EQ(turn->sessionId, "s1");
    EXPECT_EQ(turn->speaker, Speaker::Remote);
    // Transcription deltas append: "Hel" + "lo" gives "Hello".
    EXPECT_EQ(apply(transcriptionDelta("i1", "Hel"))->original, "Hel");
    EXPECT_EQ(apply(transcriptionDelta("i1", "lo"))->original, "Hello");
    // Answer text that arrives before its link is buffered and changes no turn. When a1 is linked
    // to i1, the buffered "Bon" becomes i1's translation.
    EXPECT_FALSE(apply(answerDelta("a1", "Bon")));
    EXPECT_EQ(apply(link("a1", "i1"))->translation, "Bon");
    EXPECT_EQ(apply(answerDelta("a1", "jour"))->translation, "Bonjour");
    // A done event replaces the answer's text with its final text, here taken from the text
    // member.
    EXPECT_EQ(apply(json{{"type", "response.audio_transcript.done"}, {"item_id", "a1"}, {"text", "Bonjour!"}})
                  ->translation,
              "Bonjour!");
    // The completed transcript replaces the original but keeps the translation and the start time.
    turn = apply(transcriptionCompleted("i1", "Hello."));
    EXPECT_EQ(turn->original, "Hello.");
    EXPECT_EQ(turn->translation, "Bonjour!");
    EXPECT_EQ(turn->startedMs, 42);
}

TEST_F(ReducerTest, EventsWithoutAnItemIdOrRuleChangeNothing) {
    // Each event yields nothing: item_id missing, empty or non-string; a type differing in case or
    // suffix (matching is exact, not by prefix); a type with no rule; or an event that is not an
    // object.
    for (const json& event :
         {json{{"type", "input_audio_buffer.speech_started"}}, speechStarted(""), transcriptionDelta("", "x"),
          json{{"type", "input_audio_buffer.speech_started"}, {"item_id", 7}},
          json{{"type", "response.text.delta"}},
          json{{"type", "input_audio_buffer.speech_stopped"}, {"item_id", "i1"}},
          json{{"type", "input_audio_buffer.committed"}, {"item_id", "i1"}},
          json{{"type", "response.text.delta.extra"}, {"item_id", "a1"}, {"delta", "x"}},
          json{{"type", "response.audio.delta"}, {"item_id", "a1"}, {"delta", "AAAA"}},
          json{{"type", "Input_audio_buffer.speech_started"}, {"item_id", "i1"}}, json("text"), json(nullptr),
          json::array({speechStarted("i1")})}) {
        EXPECT_FALSE(apply(event)) << event;
    }
    EXPECT_TRUE(reducer.turns().empty());
    EXPECT_EQ(reducer.answerTextCount(), 0U);
}

TEST_F(ReducerTest, CompletedTranscriptReplacesOnlyWhenPresent) {
    apply(transcriptionDelta("i1", "draft"));
    // A completed event without a transcript keeps the draft. An empty transcript does replace it,
    // with "".
    EXPECT_EQ(
        apply(json{{"type", "conversation.item.input_audio_transcription.completed"}, {"item_id", "i1"}})
            ->original,
        "draft");
    EXPECT_EQ(apply(transcriptionCompleted("i1", ""))->original, "");
    // Any other transcription suffix only makes sure the turn exists.
    const auto created = apply(json{{"type", "conversation.item.input_audio_transcription.failed"},
                                    {"item_id", "i2"},
                                    {"delta", "ignored"}},
                               77);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->original, "");
    // The turn created by the other suffix takes this event's startedMs of 77.
    EXPECT_EQ(created->startedMs, 77);
}

TEST_F(ReducerTest, LaterSourceEventsNeverChangeTheTurnsIdentity) {
    apply(transcriptionDelta("i1", "a"), 5, 1);
    // The later event brings a different speaker, session, epoch and time. Only its text is used,
    // appended to "a".
    const auto turn = reducer.apply(transcriptionDelta("i1", "b"), Speaker::Local, "other", 9, 99);
    EXPECT_EQ(turn->startedMs, 5);
    EXPECT_EQ(turn->epoch, 1U);
    EXPECT_EQ(turn->sessionId, "s1");
    EXPECT_EQ(turn->speaker, Speaker::Remote);
    EXPECT_EQ(turn->original, "ab");
}

// A link counts only with role assistant, an item id and a previous_item_id. Each of these events
// lacks one of them.
TEST_F(ReducerTest, OnlyCompleteAssistantLinksCount) {
    apply(speechStarted("i1"));
    const json userItem = {{"type", "conversation.item.created"},
                           {"item", {{"role", "user"}, {"id", "a1"}}},
                           {"previous_item_id", "i1"}};
    const json withoutPrevious = {{"type", "conversation.item.created"},
                                  {"item", {{"role", "assistant"}, {"id", "a1"}}}};
    const json withoutId = {
        {"type", "conversation.item.created"}, {"item", {{"role", "assistant"}}}, {"previous_item_id", "i1"}};
    for (const json& event : {userItem, withoutPrevious, withoutId}) {
        EXPECT_FALSE(apply(event)) << event;
    }
    EXPECT_EQ(reducer.linkCount(), 0U);
    // A link to a source this reducer never saw is kept but changes no turn.
    EXPECT_FALSE(apply(link("a9", "elsewhere")));
    EXPECT_EQ(reducer.linkCount(), 1U);
}

TEST_F(ReducerTest, AnswersOfOneSourceJoinInLinkOrder) {
    // a2's text arrives first, but the translation joins answers in link order, giving "first " +
    // "second".
    apply(speechStarted("i1"));
    apply(answerDelta("a2", "second"));
    apply(answerDelta("a1", "first "));
    apply(link("a1", "i1"));
    EXPECT_EQ(apply(link("a2", "i1"))->translation, "first second");
    // Relinking keeps the first position; the earlier source keeps its translation.
    apply(speechStarted("i2"));
    // i1 is not rebuilt when a1 moves, so it still shows "first second". The next a2 delta
    // rebuilds i1 from the answer it still has, giving "second!".
    EXPECT_EQ(apply(link("a1", "i2"))->translation, "first ");
    EXPECT_EQ(translationOf("i1"), "first second");
    EXPECT_EQ(apply(answerDelta("a2", "!"))->translation, "second!");
}

TEST_F(ReducerTest, DoneEventPrefersTranscriptOverText) {
    apply(speechStarted("i1"));
    apply(link("a1", "i1"));
    apply(answerDelta("a1", "partial"));
    EXPECT_EQ(apply(json{{"type", "response.audio_transcript.done"},
                         {"item_id", "a1"},
                         {"transcript", "T"},
                         {"text", "X"}})
                  ->translation,
              "T");
    EXPECT_EQ(apply(json{{"type", "response.text.done"}, {"item_id", "a1"}})->translation, "T");
}

// The limit is 128 turns. t0 owns answer a0 with text, and a1 is linked to t1 before t1 exists.
TEST_F(ReducerTest, The129thTurnEvictsTheOldestWithItsAnswers) {
    apply(speechStarted("t0"));
    apply(link("a0", "t0"));
    apply(answerDelta("a0", "zero"));
    apply(link("a1", "t1"));
    // Adds t1 through t127, filling the reducer to 128 turns.
    for (int index = 1; index < 128; ++index) {
        apply(speechStarted("t" + std::to_string(index)));
    }
    ASSERT_EQ(reducer.turns().size(), 128U);
    // Adding t128 evicts t0 together with a0's link and text. The a1 link stays, so the counts are
    // 1 link and 0 texts.
    const auto newest = apply(speechStarted("t128"));
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->id, "t128");
    EXPECT_EQ(reducer.turns().size(), 128U);
    EXPECT_EQ(reducer.turns().front().id, "t1");
    EXPECT_EQ(reducer.linkCount(), 1U);
    EXPECT_EQ(reducer.answerTextCount(), 0U);
    // The evicted answer's late text reaches no turn.
    EXPECT_FALSE(apply(answerDelta("a0", " more")));
}

// The link map holds 512 entries. The 513th link empties the whole map instead of dropping a
// single entry.
TEST_F(ReducerTest, MoreThan512LinksOrTextsEmptyTheAnswerMaps) {
    apply(speechStarted("i1"));
    for (int index = 0; index < 512; ++index) {
        apply(link("a" + std::to_string(index), "elsewhere"));
    }
    EXPECT_EQ(reducer.linkCount(), 512U);
    apply(link("a512", "elsewhere"));
    EXPECT_EQ(reducer.linkCount(), 0U);
    // The same rule applies to answer texts: 513 unlinked deltas leave none. The turns are
    // untouched.
    for (int index = 0; index < 513; ++index) {
        apply(answerDelta("t" + std::to_string(index), "x"));
    }
    EXPECT_EQ(reducer.answerTextCount(), 0U);
    EXPECT_EQ(reducer.turns().size(), 1U);
}

}  // namespace
}  // namespace vexilo::core::testing
