// The C interface: argument checks, reply form and member order, engine creation failures.
#include <vector>

#include "TestSupport.h"

namespace vexilo::core::testing {
namespace {

// True when every object in the JSON text lists its members in ascending byte order.
bool membersAscending(const std::string& text) {
    // One entry per open object, holding the last key seen at that depth, so keys are only
    // compared with siblings in the same object.
    std::vector<std::string> lastKeys;
    bool ascending = true;
    // The callback fires once per parse event. object_start pushes a slot, object_end pops it, and
    // key compares the new key with its sibling using std::string's byte order. Returning true
    // keeps every value in the parsed result.
    const json::parser_callback_t checkOrder = [&](int, json::parse_event_t event, json& value) {
        if (event == json::parse_event_t::object_start) {
            lastKeys.emplace_back();
        } else if (event == json::parse_event_t::object_end) {
            lastKeys.pop_back();
        } else if (event == json::parse_event_t::key) {
            const auto& key = value.get_ref<const std::string&>();
            // Example: "ok" then "scene" passes because "ok" < "scene". A following "error" would
            // clear ascending for good.
            ascending = ascending && (lastKeys.back().empty() || lastKeys.back() < key);
            lastKeys.back() = key;
        }
        return true;
    };
    const json parsed = json::parse(text, checkOrder);
    // A top-level array or scalar also fails, because replies must be objects.
    return ascending && parsed.is_object();
}

// A lower-case hyphenated UUID of version 4 (RFC 4122 variant).
bool isLowerCaseUuidV4(const std::string& id) {
    // The length is 36: 32 hex digits plus 4 hyphens. Index 14 holds the version digit and index
    // 19 the variant digit.
    if (id.size() != 36 || id[14] != '4' || std::string_view("89ab").find(id[19]) == std::string_view::npos) {
        return false;
    }
    for (std::size_t index = 0; index < id.size(); ++index) {
        // Hyphens at 8, 13, 18 and 23 give the 8-4-4-4-12 grouping. Every other character must be
        // a lower-case hex digit.
        const bool hyphen = index == 8 || index == 13 || index == 18 || index == 23;
        const char character = id[index];
        if (hyphen ? character != '-'
                   : std::string_view("0123456789abcdef").find(character) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

class InterfaceTest : public ::testing::Test {
  protected:
    TemporaryFolder folder;
    Core core{folder.file("conversations.sqlite3")};
};

// Both null forms answer null_argument. Freeing or destroying nullptr must return without effect.
TEST_F(InterfaceTest, NullArgumentsAreRefused) {
    EXPECT_EQ(Core::replyText(vx_command(nullptr, R"({"op":"snapshot"})")),
              R"({"error":"null_argument","ok":false})");
    EXPECT_EQ(Core::replyText(vx_command(core.handle(), nullptr)), R"({"error":"null_argument","ok":false})");
    vx_string_free(nullptr);
    vx_destroy(nullptr);
}

TEST_F(InterfaceTest, MalformedCommandsAnswerTheirCodeAndChangeNothing) {
    // The engine is moved out of idle first, so "change nothing" is checked on a running session.
    // The snapshot text taken here is compared byte for byte at the end.
    core.startRunning();
    const std::string before = core.raw(R"({"op":"snapshot"})");
    // The cases run through the checks in order: UTF-8, then JSON syntax, then a string op member,
    // then a known op name. {"op":5} is valid JSON but has no string op, so it gives missing_op.
    // The lone surrogate escape is valid UTF-8 but invalid JSON. Op names match exactly, so a
    // capital letter or a trailing space gives unknown_op.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\xff", "invalid_utf8"},
        {R"({"op":"start","x":")"
         "\xC0\x80"
         R"("})",
         "invalid_utf8"},  // overlong NUL
        {R"({"op":"start","x":")"
         "\xED\xA0\x80"
         R"("})",
         "invalid_utf8"},  // surrogate
        {R"({"op":"start","x":")"
         "\xF4\x90\x80\x80"
         R"("})",
         "invalid_utf8"},  // above U+10FFFF
        {"", "invalid_json"},
        {"{", "invalid_json"},
        {R"({"op":"start"} x)", "invalid_json"},
        {R"({"op":"start","x":"\ud800"})", "invalid_json"},
        {"[]", "missing_op"},
        {"5", "missing_op"},
        {R"({"op":5})", "missing_op"},
        {R"({"command":"start"})", "missing_op"},
        {R"({"op":"Start"})", "unknown_op"},
        {R"({"op":"start "})", "unknown_op"},
    };
    for (const auto& [command, code] : cases) {
        EXPECT_EQ(json::parse(core.raw(command)), errorReply(code)) << command;
    }
    EXPECT_EQ(core.raw(R"({"op":"snapshot"})"), before);
}

TEST_F(InterfaceTest, DefaultSnapshotIsWrittenExactly) {
    // The session id is random, so it is read from the reply and spliced in. Everything else must
    // match exactly, including member order and the number digits.
    const std::string reply = core.raw(R"({"op":"snapshot"})");
    const std::string id = json::parse(reply)["session"]["id"];
    EXPECT_EQ(
        reply,
        R"({"ok":true,"scene":{"blocks":[],"bottom":0.9611111283302307,"font_size":16.0,)"
        R"("left":0.38749998807907104,"max_lines":64,"rgba":[1.0,1.0,1.0,1.0],"right":0.612500011920929,)"
        R"("top":0.05000000074505806},"session":{"epoch":0,"error":null,"id":")" +
            id +
            R"(","phase":"idle"},"settings":{"camera_id":null,"caption_color":"white",)"
            R"("caption_position":"full","microphone_id":null,"remote_app":"wechat","remote_language":"auto",)"
            R"("schema_version":1,"show_remote_original":true,"show_remote_translation":true,)"
            R"("voice_destination":"preview","voice_mode":"original","voice_style":"clone"},"turns":[]})");
    EXPECT_TRUE(isLowerCaseUuidV4(id)) << id;
}

TEST_F(InterfaceTest, RepliesSortMembersAndWriteTextUnescaped) {
    const auto epoch = core.startRunning();
    core.event(epoch, "remote", transcriptionDelta("i1", "你好 \"quoted\" \\ \n"), 7);
    core.run(json{{"op", "fail"}, {"message", "出错了"}});
    const std::string reply = core.raw(R"({"op":"snapshot"})");
    EXPECT_TRUE(membersAscending(reply)) << reply;
    EXPECT_NE(reply.find(R"("original":"你好 \"quoted\" \\ \n")"), std::string::npos) << reply;
    EXPECT_NE(reply.find(R"("error":"出错了")"), std::string::npos) << reply;
    // The turn object's members appear sorted: epoch, id, original, then speaker, started_ms,
    // translation. The started_ms of 7 is the value passed to event.
    EXPECT_NE(reply.find(R"({"epoch":1,"id":"i1","original":)"), std::string::npos) << reply;
    EXPECT_NE(reply.find(R"("speaker":"remote","started_ms":7,"translation":""})"), std::string::npos)
        << reply;
}

TEST_F(InterfaceTest, CommandReaderKeepsTheLastRepeatedKey) {
    // With a repeated op key the later value wins. The command is therefore a snapshot, no session
    // starts, and the phase stays idle.
    EXPECT_EQ(core.raw(R"({"op":"start","op":"snapshot"})"), core.raw(R"({"op":"snapshot"})"));
    EXPECT_EQ(core.snapshot()["session"]["phase"], "idle");
}

TEST_F(InterfaceTest, RepliesStayValidAfterTheEngineIsDestroyed) {
    // The reply belongs to the caller and is freed with vx_string_free. It is read after
    // vx_destroy, so it must not depend on the engine.
    vx_engine* engine = vx_create(folder.file("other.sqlite3").c_str());
    ASSERT_NE(engine, nullptr);
    char* reply = vx_command(engine, R"({"op":"snapshot"})");
    vx_destroy(engine);
    EXPECT_EQ(json::parse(reply)["ok"], true);
    vx_string_free(reply);
}

TEST(InterfaceCreateTest, RefusesPathsThatCannotHoldADatabase) {
    TemporaryFolder folder;
    // The file holds plain text, so SQLite finds a file that is not a database.
    std::ofstream(folder.file("text.sqlite3")) << "this is not a database, only some text that fills a page";
    EXPECT_EQ(vx_create(nullptr), nullptr);
    // This path carries the same byte the command reader rejects as invalid_utf8.
    EXPECT_EQ(vx_create((folder.file("bad") + "\xff.sqlite3").c_str()), nullptr);
    EXPECT_EQ(vx_create(folder.file("missing/conversations.sqlite3").c_str()), nullptr);
    EXPECT_EQ(vx_create(folder.file("text.sqlite3").c_str()), nullptr);
    // A failed create must not make the missing parent directory.
    EXPECT_FALSE(std::filesystem::exists(folder.file("missing")));
}

}  // namespace
}  // namespace vexilo::core::testing
