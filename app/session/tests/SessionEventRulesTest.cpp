/*
 * Table-driven tests of the session's event rules: when a remote-language notice is accepted,
 * which event types end a turn, which caption turns an event finalises, and how a reply's session
 * id is read. Each function gets plain values (an inbox event, a running flag, the current epoch,
 * the settings, the turns), so every case runs without a controller. Failing cases are named with
 * SCOPED_TRACE.
 */
#include <gtest/gtest.h>

#include "app/session/SessionEventRules.h"

namespace vexilo::session {
namespace {

using nlohmann::json;
using session::LocalCaptionTurn;

// The default epoch of 2 matches the current epoch passed at the call below, so an event built
// with epoch 1 counts as older.
NativeEventInbox::Event event(const std::string& speaker, json value, std::uint64_t epoch = 2) {
    return {speaker, std::move(value), epoch, 0};
}

// A notice is accepted only when all five conditions hold: the session is running, the epoch is
// current, the speaker is remote, the remote_language setting is the text "auto", and the notice's
// language is a supported code given as text. Each failing case breaks exactly one of these.
TEST(SessionEventRulesTest, TheRemoteLanguageNoticeNeedsEveryCondition) {
    const json notice = {{"type", "translator.remote_language"}, {"language", "th"}};
    const json automatic = {{"remote_language", "auto"}};
    struct Case {
        const char* name;
        NativeEventInbox::Event notice;
        bool running;
        json settings;
        std::optional<std::string> language;
    };
    const std::vector<Case> cases = {
        {"every condition", event("remote", notice), true, automatic, "th"},
        {"not running", event("remote", notice), false, automatic, std::nullopt},
        {"older epoch", event("remote", notice, 1), true, automatic, std::nullopt},
        {"local speaker", event("local", notice), true, automatic, std::nullopt},
        {"fixed language", event("remote", notice), true, {{"remote_language", "en"}}, std::nullopt},
        {"setting missing", event("remote", notice), true, json::object(), std::nullopt},
        {"setting not text", event("remote", notice), true, {{"remote_language", true}}, std::nullopt},
        {"unsupported code", event("remote", {{"type", "translator.remote_language"}, {"language", "it"}}),
         true, automatic, std::nullopt},
        {"code not text", event("remote", {{"type", "translator.remote_language"}, {"language", 1}}), true,
         automatic, std::nullopt},
        {"another listed code", event("remote", {{"type", "translator.remote_language"}, {"language", "en"}}),
         true, automatic, "en"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The 2 here is the current epoch that the events' epochs are compared against.
        EXPECT_EQ(acceptedRemoteLanguage(test.notice, test.running, 2, test.settings), test.language);
    }
}

// The ".done" and "done" cases show a suffix match on ".done" with its dot, while
// "session.finished" does not end a turn. A missing type never ends one.
TEST(SessionEventRulesTest, OnlyCompletedAndDoneEndATurn) {
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {"conversation.item.input_audio_transcription.completed", true},
        {"response.text.done", true},
        {"response.text.delta", false},
        {"session.finished", false},
        {".done", true},
        {"done", false},
        {std::nullopt, false},
    };
    for (const auto& [type, ends] : cases) {
        EXPECT_EQ(endsTurn(type), ends) << type.value_or("(none)");
    }
    // A type that is not a string, or an event that is not an object, gives no type at all.
    EXPECT_EQ(eventType(json{{"type", 3}}), std::nullopt);
    EXPECT_EQ(eventType(json::array()), std::nullopt);
}

// Turn ids read "s:<epoch>:<speaker>:<item>". Matching by item id takes turns of every epoch but
// only the event's speaker, matches the whole last piece ("xabc" is not "abc"), and skips turns
// whose original is empty.
TEST(SessionEventRulesTest, FinalTurnsAreThoseOfTheItemOrTheLastOfTheSpeaker) {
    const std::vector<LocalCaptionTurn> turns = {
        {"s:1:local:abc", "local", "one", "", 1},
        {"s:1:remote:abc", "remote", "other speaker", "", 2},
        {"s:1:local:xabc", "local", "suffix only", "", 3},
        {"s:2:local:abc", "local", "retained epoch", "", 4},
        {"s:2:local:empty", "local", "", "translation only", 5},
        {"s:2:local:last", "local", "last", "", 6},
        {"s:2:local:blank", "local", "", "", 7},
    };
    struct Case {
        const char* name;
        NativeEventInbox::Event event;
        std::vector<std::string> ids;
    };
    // The fallback to the speaker's last turn with a non-empty original applies only when the item
    // id is missing or not text. An unknown text id such as "a1" or "zzz" gives no turns, and turn
    // 7 is passed over because its original is blank.
    const std::vector<Case> cases = {
        {"item id", event("local", {{"item_id", "abc"}}), {"s:1:local:abc", "s:2:local:abc"}},
        {"answer item", event("local", {{"item_id", "a1"}}), {}},
        {"item with empty original", event("local", {{"item_id", "empty"}}), {}},
        {"no item id: last with text", event("local", json::object()), {"s:2:local:last"}},
        {"item id not text", event("local", {{"item_id", 5}}), {"s:2:local:last"}},
        {"no candidates", event("remote", {{"item_id", "zzz"}}), {}},
        {"remote, no item id", event("remote", json::object()), {"s:1:remote:abc"}},
        {"event not an object", event("local", json::array()), {"s:2:local:last"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<std::string> ids;
        for (const LocalCaptionTurn& turn : finalTurns(test.event, turns)) {
            ids.push_back(turn.id);
        }
        EXPECT_EQ(ids, test.ids);
    }
    EXPECT_TRUE(finalTurns(event("local", json::object()), {}).empty());
}

// Only a string at session.id is returned. A number there, a session that is not an object, or an
// array event all give the empty string.
TEST(SessionEventRulesTest, TheReplySessionIDIsTextOrEmpty) {
    EXPECT_EQ(replySessionID(json{{"session", {{"id", "s"}}}}), "s");
    EXPECT_EQ(replySessionID(json{{"session", {{"id", 4}}}}), "");
    EXPECT_EQ(replySessionID(json{{"session", "s"}}), "");
    EXPECT_EQ(replySessionID(json::array()), "");
}

}  // namespace
}  // namespace vexilo::session
