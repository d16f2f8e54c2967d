// The core bridge against replies the real engine never gives, through its table of engine functions: what
// each reply becomes, that every reply is freed exactly once, and that unwritable commands never reach the
// engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "TemporaryFolder.h"
#include "app/session/CoreBridge.h"

namespace vexilo::session {
namespace {

using nlohmann::json;

/// A stand-in engine whose one reply the test chooses; it records what the bridge does with it.
struct FakeEngine {
    // When set, the send function hands back a strdup copy of this text on every call.
    std::optional<std::string> reply;  // none: the engine returns NULL
    // Each command text exactly as the bridge passed it, in call order, including calls whose
    // reply is NULL.
    std::vector<std::string> commands;
    // Every reply pointer handed to the bridge. Compared with freed, a leak shows up as a missing
    // entry and a double free as a repeated one.
    std::vector<char*> given;
    // Filled by the free function in call order. The pointer is recorded before std::free, and its
    // value is only compared, never dereferenced.
    std::vector<char*> freed;
    // Counts calls of the destroy entry, so tests can check the engine is closed exactly once.
    int destroyed = 0;
};
// The lambdas in fakeFunctions capture nothing and reach this state as a global, so it must be
// reset before each test and each table case.
FakeEngine fake;
// Only its address is used, as the opaque engine handle the open entry returns; its value is never
// read.
int engineToken;

// The four entries are positional: open, send a command, free a reply, destroy the engine.
CoreFunctions fakeFunctions() {
    return {
        [](const char*) { return reinterpret_cast<vx_engine*>(&engineToken); },
        [](vx_engine*, const char* command) -> char* {
            // Recorded before the NULL check, so a NULL reply still counts as one command that
            // reached the engine.
            fake.commands.emplace_back(command);
            if (!fake.reply) {
                return nullptr;
            }
            // strdup allocates with malloc, which is why the free entry releases it with
            // std::free.
            char* reply = ::strdup(fake.reply->c_str());
            fake.given.push_back(reply);
            return reply;
        },
        [](char* reply) {
            fake.freed.push_back(reply);
            std::free(reply);  // NOLINT(cppcoreguidelines-no-malloc): strdup's memory
        },
        [](vx_engine*) { ++fake.destroyed; },
    };
}

class CoreBridgeRepliesTest : public ::testing::Test {
  protected:
    // fake is global, so state from an earlier test would otherwise leak into this one.
    void SetUp() override { fake = {}; }

    // EXPECT_TRUE rather than ASSERT_TRUE, because gtest's ASSERT macros can only be used in
    // functions returning void.
    CoreBridge open() {
        auto bridge = CoreBridge::open(folder.path() / "conversations.sqlite3", fakeFunctions());
        EXPECT_TRUE(bridge);
        return std::move(bridge).value();
    }

    // Each test gets its own folder, so the database path never collides between tests.
    vexilo::testing::TemporaryFolder folder;
};

TEST_F(CoreBridgeRepliesTest, EachReplyBecomesItsResultAndIsFreedOnce) {
    enum class Outcome { Success, Refusal, ParserFailure };
    struct Case {
        std::optional<std::string> reply;
        Outcome outcome;
        // The expected message for a Refusal. It stays empty for the other outcomes.
        std::string refusal = {};
    };
    // Rules encoded here: a NULL reply and a non-object reply such as "[]" each give a fixed
    // refusal. Only "ok" exactly false refuses, with "error" as the message when it is a string
    // and a generic text otherwise. "ok" as "false", as 0, as true, or missing altogether counts
    // as success. Scalars, non-JSON text, trailing text and an invalid UTF-8 byte are parser
    // failures.
    const Case cases[] = {
        {std::nullopt, Outcome::Refusal, "核心没有响应"},
        {"[]", Outcome::Refusal, "核心响应格式错误"},
        {R"([{"ok":false}])", Outcome::Refusal, "核心响应格式错误"},
        {R"({"ok":false})", Outcome::Refusal, "核心错误"},
        {R"({"ok":false,"error":7})", Outcome::Refusal, "核心错误"},
        {R"({"ok":false,"error":null})", Outcome::Refusal, "核心错误"},
        {R"({"ok":false,"error":"x"})", Outcome::Refusal, "x"},
        {R"({"ok":"false"})", Outcome::Success},
        {R"({"ok":0})", Outcome::Success},
        {R"({"ok":true,"error":"x"})", Outcome::Success},
        {"{}", Outcome::Success},
        {"5", Outcome::ParserFailure},
        {R"("text")", Outcome::ParserFailure},
        {"not json", Outcome::ParserFailure},
        {"", Outcome::ParserFailure},
        {R"({"ok":false,"error":"x"} trailing)", Outcome::ParserFailure},
        {"{\"error\":\"\xff\"}", Outcome::ParserFailure},
    };
    // The bridge's fixed messages. A parser failure must carry the parser's own description, not
    // any of these.
    const std::string tableTexts[] = {"无法打开会话数据库", "核心没有响应", "核心响应格式错误", "核心错误"};
    for (const auto& c : cases) {
        // Labels each failure with the reply text, or "NULL" when there is none.
        SCOPED_TRACE(c.reply.value_or("NULL"));
        // Reset per case, so given, freed and commands hold only this case's values.
        fake = {};
        fake.reply = c.reply;
        auto bridge = open();

        const auto result = bridge.command({{"op", "snapshot"}});

        switch (c.outcome) {
            case Outcome::Success:
                ASSERT_TRUE(result) << result.error().description();
                // A success returns the parsed reply unchanged: {"ok":0} comes back as {"ok":0},
                // not normalised.
                EXPECT_EQ(*result, json::parse(*c.reply));
                break;
            case Outcome::Refusal:
                ASSERT_FALSE(result);
                // For {"ok":false,"error":"x"}, the engine's own string "x" becomes the refusal
                // message.
                EXPECT_EQ(result.error(), SessionError(BridgeError::failure(c.refusal)));
                break;
            case Outcome::ParserFailure:
                ASSERT_FALSE(result);
                ASSERT_TRUE(std::holds_alternative<SystemFailure>(result.error().reason()));
                // The description must be present and differ from every table text, which proves
                // the parser's reason was kept rather than flattened.
                EXPECT_FALSE(result.error().description().empty());
                for (const auto& text : tableTexts) {
                    EXPECT_NE(result.error().description(), text);
                }
                break;
        }
        // Every case sends the command once, serialised compactly, even when the reply later
        // proves bad.
        EXPECT_EQ(fake.commands, std::vector<std::string>{R"({"op":"snapshot"})"});
        // For the NULL reply both vectors stay empty, so the free entry is never called with
        // nullptr.
        EXPECT_EQ(fake.freed, fake.given) << "each reply freed once, NULL never";
    }
}

TEST_F(CoreBridgeRepliesTest, ACommandJsonCannotCarryNeverReachesTheEngine) {
    // JSON text has no representation for NaN or the infinities, so commands holding them cannot
    // be written.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The bad values sit inside nested objects, arrays and keys, so the bridge has to check the
    // whole tree, not just the top level.
    const json commands[] = {
        {{"op", "event"}, {"event", {{"delta", "\xff"}}}},
        {{"op", "event"}, {"event", {{"\xc3", 1}}}},
        {{"op", "event"}, {"event", {{"levels", {1.0, nan}}}}},
        {{"op", "settings"}, {"value", {{"font_size", infinity}}}},
        {{"op", "settings"}, {"value", {{"font_size", -infinity}}}},
    };
    // The engine would accept anything, so any failure below comes from the bridge refusing to
    // write the command.
    fake.reply = R"({"ok":true})";
    auto bridge = open();
    for (const auto& command : commands) {
        const auto result = bridge.command(command);
        ASSERT_FALSE(result);
        EXPECT_TRUE(std::holds_alternative<SystemFailure>(result.error().reason()));
    }
    // None of the five unwritable commands reached the send function.
    EXPECT_TRUE(fake.commands.empty());

    // A valid command still goes through after the refusals, so a refusal does not close the
    // bridge.
    ASSERT_TRUE(bridge.command({{"op", "event"}, {"event", {{"delta", "你好"}, {"level", 0.5}}}}));
    // nlohmann::json's default object type keeps keys sorted, which puts "event" before "op".
    // Non-ASCII text is written as raw UTF-8, without escapes or spaces.
    EXPECT_EQ(fake.commands,
              std::vector<std::string>{R"({"event":{"delta":"你好","level":0.5},"op":"event"})"})
        << "compact UTF-8 text";
}

TEST_F(CoreBridgeRepliesTest, TheEngineIsClosedOnceWhenItsBridgeGoes) {
    {
        auto first = open();
        // The move transfers the engine, so the moved-from bridge must not destroy it when it goes
        // out of scope.
        auto second = std::move(first);
        EXPECT_EQ(fake.destroyed, 0);
    }
    // Exactly one destroy after both bridges are gone.
    EXPECT_EQ(fake.destroyed, 1);
}

}  // namespace
}  // namespace vexilo::session
