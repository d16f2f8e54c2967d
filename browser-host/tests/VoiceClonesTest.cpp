/// \file
/// Clone enrolment, polling, deletion and reclaiming on a fake clock, in process against a fake application.
#include <fcntl.h>
#include <sys/stat.h>

#include <QString>

#include "VoiceRoadFixture.h"
#include "browser-host/VoiceClones.h"
#include "browser-host/VoiceFiles.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::browserhost {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::answered;
using testing::drive;
using testing::refused;

using Enrolment = Expected<EnrolledVoice, HostFailure>;

// The refusal text that the not-ready cases below expect: a clone still deploying after every
// poll, a FAILED status, and an empty status.
constexpr const char* kNotReady = "克隆音色未就绪，请录制清晰的单人语音后重试。";

/// The voice service: "create" answers `voiceId`, queries answer the statuses in turn (the last repeats),
/// deletes answer `deleteAnswer`.
struct CloneService {
    // Returned as voice_id for every create; tests replace it with an over-long, malformed, empty,
    // non-string or null value to reach the identifier refusals.
    json voiceId = "vxvoice-1";
    // Each query reads statuses[min(queries, size - 1)]. With this one-entry default, the first
    // query answers OK. A list of 29 DEPLOYING followed by OK answers OK on the 30th query, and a
    // one-entry list repeats forever.
    std::vector<json> statuses{"OK"};
    json deleteAnswer = answered({{"output", json::object()}});
    // Counts queries across enrolments until a test resets it; it is both the index into statuses
    // and the poll count the tests check.
    std::size_t queries = 0;

    // Dispatches on payload.input.action; any action other than create_voice and query_voice,
    // delete_voice included, gets deleteAnswer.
    json operator()(const json& request) {
        const std::string action = request["payload"]["input"].value("action", "");
        if (action == "create_voice") {
            return answered({{"output", {{"voice_id", voiceId}}}});
        }
        if (action == "query_voice") {
            // The post-increment reads the count before this query is counted, so the first query
            // uses index 0.
            const json status = statuses[std::min(queries++, statuses.size() - 1)];
            // A null status leaves status out of output, which the deletion test expects to give
            // the unconfirmable-status text rather than the not-ready one.
            return answered({{"output", status.is_null() ? json::object() : json{{"status", status}}}});
        }
        return deleteAnswer;
    }
};

class VoiceClonesTest : public testing::VoiceRoadFixture {
  protected:
    // Each call builds a fresh provider and drives one enrolment on the fake clock in 500 ms
    // steps, the spacing the polling test measures between queries.
    Enrolment enrol() {
        auto translator = provider();
        return drive(enrolledVoice(translator, "RIFF-sample"), clock, 500ms);
    }
    // Sharing the service lets a test change statuses, deleteAnswer or queries after serving it,
    // and later bridge calls see the changes.
    void serve(std::shared_ptr<CloneService> service) {
        answerWith([service](const json& request) { return (*service)(request); });
    }
    /// A stale-looking journal written `age` before now.
    std::filesystem::path journal(const std::string& name, const std::string& content,
                                  std::chrono::seconds age) {
        // The folder is created first so the journal can be written into it; the age is set only
        // after the write, because writing the file sets its times.
        std::filesystem::create_directories(journalFolder());
        const auto file = journalFolder() / name;
        EXPECT_TRUE(platform::writePrivateFileAtomically(file, content));
        setAge(file, age);
        return file;
    }
    /// Where the system lists `file` in its folder.
    static std::size_t listingPosition(const std::filesystem::path& file) {
        // Gives the zero-based index of file in directory iteration order, or the entry count when
        // file is absent.
        std::size_t position = 0;
        for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
            if (entry.path() == file) {
                return position;
            }
            ++position;
        }
        return position;
    }
    void setAge(const std::filesystem::path& file, std::chrono::seconds age) {
        // Sets both access and modification time to the fake clock's now minus age, in whole
        // seconds, so the journal's age follows the fake clock rather than the wall clock.
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>((clock.now() - age).time_since_epoch()).count();
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        // AT_SYMLINK_NOFOLLOW changes the times of a symlink itself rather than of its target.
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
};

// The default service answers OK at once, so a single query follows the create.
TEST_F(VoiceClonesTest, IsReadyAtTheFirstQueryWithItsJournalWritten) {
    serve(std::make_shared<CloneService>());
    const Enrolment enrolment = enrol();
    ASSERT_TRUE(enrolment);
    EXPECT_EQ(enrolment->voiceID, "vxvoice-1");
    EXPECT_EQ(customizations(), (std::vector<std::string>{"create_voice", "query_voice"}));

    // The create request carries the fixture's account id, and the sample goes as a WAV data URL
    // of its Base64.
    const json create = bridgeRequests("customization")[0];
    EXPECT_EQ(create["account_id"], "u1");
    EXPECT_EQ(create["payload"], (json{{"model", "voice-enrollment"},
                                       {"input",
                                        {{"action", "create_voice"},
                                         {"target_model", "qwen-audio-3.1-tts-flash"},
                                         {"prefix", "vxvoice"},
                                         {"audio", "data:audio/wav;base64,UklGRi1zYW1wbGU="}}}}));

    EXPECT_EQ(enrolment->journal.parent_path(), journalFolder());
    const std::string stem = enrolment->journal.stem().string();
    // The stem must read as UUID text and be left unchanged by toUpper, so lower-case hex digits
    // are refused.
    EXPECT_TRUE(isUuidText(stem) && QString::fromStdString(stem).toUpper().toStdString() == stem) << stem;
    EXPECT_EQ(enrolment->journal.extension(), ".json");
    EXPECT_EQ(platform::readWholeFile(enrolment->journal).value(), R"({"voiceID":"vxvoice-1"})");
    EXPECT_EQ(vexilo::testing::modeOf(enrolment->journal), 0600U);
    EXPECT_EQ(vexilo::testing::modeOf(journalFolder()), 0700U);
}

// 29 DEPLOYING answers then OK give 30 queries but only 29 waits of 500 ms, because a wait falls
// only between queries and none comes before the first.
TEST_F(VoiceClonesTest, PollsThirtyTimesHalfASecondApart) {
    auto service = std::make_shared<CloneService>();
    service->statuses = std::vector<json>(29, "DEPLOYING");
    service->statuses.push_back("OK");
    serve(service);
    const auto started = clock.uptime();
    ASSERT_TRUE(enrol());
    EXPECT_EQ(service->queries, 30U);
    EXPECT_EQ(clock.uptime() - started, 29 * 500ms);
    EXPECT_EQ(filesIn(journalFolder()).size(), 1U) << "a returned clone keeps its journal until deleted";

    service->queries = 0;
    // Reset so that all 30 polls see DEPLOYING and enrolment gives up; the one file left
    // afterwards is the first enrolment's journal.
    service->statuses = {"DEPLOYING"};
    const Enrolment stillDeploying = enrol();
    ASSERT_FALSE(stillDeploying);
    EXPECT_EQ(safeMessage(stillDeploying.error()), kNotReady);
    EXPECT_EQ(service->queries, 30U);
    EXPECT_EQ(customizations().back(), "delete_voice");
    EXPECT_EQ(filesIn(journalFolder()).size(), 1U) << "the failed clone's journal went with its deletion";
}

TEST_F(VoiceClonesTest, DeletesAFailedCloneWithItsJournal) {
    // Any status other than OK ends polling after one query. FAILED and an empty string give the
    // not-ready text, while a null or non-string status gives the unconfirmable text. In every
    // case the clone is deleted and its journal removed.
    const std::vector<std::pair<json, std::string>> cases{
        {"FAILED", kNotReady},
        {"", kNotReady},
        {json(), "无法确认克隆音色状态。"},
        {json(7), "无法确认克隆音色状态。"},
    };
    for (const auto& [status, text] : cases) {
        auto service = std::make_shared<CloneService>();
        service->statuses = {status};
        serve(service);
        // The customization log keeps growing across loop iterations in one fixture, so each case
        // counts only its own calls.
        const std::size_t before = customizations().size();
        const Enrolment enrolment = enrol();
        ASSERT_FALSE(enrolment) << status.dump();
        EXPECT_EQ(safeMessage(enrolment.error()), text) << status.dump();
        EXPECT_EQ(customizations().size() - before, 3U) << "create, one query, delete";
        EXPECT_TRUE(filesIn(journalFolder()).empty()) << status.dump();
    }
}

TEST_F(VoiceClonesTest, RefusesUnusableVoiceIdentifiers) {
    // A string identifier that fails validation is deleted right after the create. An empty,
    // non-string or null one leaves nothing to delete, so only the create is sent. In no case does
    // a journal folder appear.
    const std::vector<std::tuple<json, const char*, bool>> cases{
        {std::string(201, 'a'), "克隆服务返回的音色标识无效。", true},
        {"a/b", "克隆服务返回的音色标识无效。", true},
        {"a b", "克隆服务返回的音色标识无效。", true},
        {"a\r\nb", "克隆服务返回的音色标识无效。", true},
        {"é", "克隆服务返回的音色标识无效。", true},
        {"", "克隆服务未返回有效音色，未使用默认音色代替。", false},
        {42, "克隆服务未返回有效音色，未使用默认音色代替。", false},
        {json(), "克隆服务未返回有效音色，未使用默认音色代替。", false},
    };
    for (const auto& [voiceId, text, deleted] : cases) {
        auto service = std::make_shared<CloneService>();
        service->voiceId = voiceId;
        serve(service);
        const std::size_t before = customizations().size();
        const Enrolment enrolment = enrol();
        ASSERT_FALSE(enrolment);
        EXPECT_EQ(safeMessage(enrolment.error()), text) << voiceId.dump();
        const auto sent = customizations();
        EXPECT_EQ(sent.size() - before, deleted ? 2U : 1U) << voiceId.dump();
        EXPECT_EQ(sent.back(), deleted ? "delete_voice" : "create_voice") << voiceId.dump();
        EXPECT_FALSE(std::filesystem::exists(journalFolder())) << "no journal for an unusable identifier";
    }
    // These accepted values set the bounds of the refusals above: 200 characters passes where 201
    // fails, and letters, digits, hyphen, underscore and dot are allowed.
    EXPECT_TRUE(validCloneID(std::string(200, 'a')) && validCloneID("Az09-_."));
}

TEST_F(VoiceClonesTest, FailsWithInvalidResponseWhenAReplyHasNoOutput) {
    // voice_id sits at the top level with no output object, so the create reply is refused with
    // the platform code invalid_response.
    answerWith([](const json&) { return answered({{"voice_id", "x"}}); });
    const Enrolment enrolment = enrol();
    ASSERT_FALSE(enrolment);
    EXPECT_EQ(std::get<account::PlatformError>(enrolment.error()).code, "invalid_response");
}

// A refused delete keeps the journal. A later enrolment reclaims journals older than 24 hours
// before its create: at 23 hours the journal is left, and at 24 hours plus one second its
// delete_voice comes right before create_voice.
TEST_F(VoiceClonesTest, ReclaimsAFailedDeletionADayLaterBeforeTheNextCreate) {
    auto service = std::make_shared<CloneService>();
    service->statuses = {"FAILED"};
    service->deleteAnswer = refused("service_unavailable");
    serve(service);
    ASSERT_FALSE(enrol());
    const auto kept = filesIn(journalFolder());
    ASSERT_EQ(kept.size(), 1U) << "a refused deletion keeps the journal";

    setAge(kept[0], 23h);
    auto healthy = std::make_shared<CloneService>();
    healthy->voiceId = "vxvoice-2";
    serve(healthy);
    const std::size_t before = customizations().size();
    ASSERT_TRUE(enrol());
    // Index before is the first call made by this enrolment.
    EXPECT_EQ(customizations()[before], "create_voice") << "a 23-hour-old journal is left alone";
    EXPECT_TRUE(std::filesystem::exists(kept[0]));

    setAge(kept[0], 24h + 1s);
    const std::size_t second = customizations().size();
    ASSERT_TRUE(enrol());
    const auto requests = bridgeRequests("customization");
    EXPECT_EQ(requests[second]["payload"]["input"],
              (json{{"action", "delete_voice"}, {"voice_id", "vxvoice-1"}}));
    EXPECT_EQ(requests[second + 1]["payload"]["input"]["action"], "create_voice");
    EXPECT_FALSE(std::filesystem::exists(kept[0]));
}

// The three odd entries are a non-.json name, a UUID journal whose content begins with 5,000
// spaces, and a UUID-named symlink. Only the first three listed entries are examined, so a stale
// journal listed fourth is never reclaimed. No delete is sent, and all five entries stay, the new
// clone's journal included.
TEST_F(VoiceClonesTest, ExaminesOnlyTheFirstThreeEntriesAndSkipsOddOnes) {
    serve(std::make_shared<CloneService>());
    journal("notes.txt", R"({"voiceID":"a"})", 25h);
    journal("0F8FAD5B-D9CB-469F-A165-70867728950E.json", std::string(5'000, ' ') + R"({"voiceID":"b"})", 25h);
    std::filesystem::create_symlink(journalFolder() / "notes.txt",
                                    journalFolder() / "1A2B3C4D-0000-4000-8000-000000000000.json");
    // A valid stale journal that the system lists after the three odd entries: names are tried until one
    // lands there. ext4 lists by name hash, and when the fixed names hash high few names land last, so many
    // tries may be needed.
    std::filesystem::path fourth;
    // Each rejected candidate is removed, so the folder holds only the three odd entries and the
    // one accepted journal.
    for (int attempt = 0; attempt < 5'000 && fourth.empty(); ++attempt) {
        const auto candidate = journal(newUuidText() + ".json", R"({"voiceID":"d"})", 25h);
        if (listingPosition(candidate) >= 3) {
            fourth = candidate;
        } else {
            std::filesystem::remove(candidate);
        }
    }
    ASSERT_FALSE(fourth.empty());

    ASSERT_TRUE(enrol());
    EXPECT_EQ(customizations(), (std::vector<std::string>{"create_voice", "query_voice"}));
    EXPECT_EQ(filesIn(journalFolder()).size(), 5U) << "odd entries are skipped, never deleted";
}

// Journals whose voiceID is not a string or is not a valid identifier are left in place even at 48
// hours, and no delete is sent for them.
TEST_F(VoiceClonesTest, LeavesJournalsItCannotReadForever) {
    serve(std::make_shared<CloneService>());
    journal("0F8FAD5B-D9CB-469F-A165-70867728950E.json", R"({"voiceID":7})", 48h);
    journal("7C9E6679-7425-40DE-944B-E07FC1F90AE7.json", R"({"voiceID":"a b"})", 48h);
    ASSERT_TRUE(enrol());
    EXPECT_EQ(customizations(), (std::vector<std::string>{"create_voice", "query_voice"}));
}

// A plain file at the journal folder's path makes the journal write fail right after a successful
// create. The clone is then deleted before any query, and the error is the generic
// unrecognised-result text.
TEST_F(VoiceClonesTest, AJournalFolderThatIsAFileFailsAndDeletesTheClone) {
    std::filesystem::create_directories(journalFolder().parent_path());
    ASSERT_TRUE(platform::writePrivateFileAtomically(journalFolder(), "x"));
    serve(std::make_shared<CloneService>());
    const Enrolment enrolment = enrol();
    ASSERT_FALSE(enrolment);
    EXPECT_EQ(safeMessage(enrolment.error()), "翻译服务返回了无法识别的结果。");
    EXPECT_EQ(customizations(), (std::vector<std::string>{"create_voice", "delete_voice"}));
}

}  // namespace
}  // namespace vexilo::browserhost
