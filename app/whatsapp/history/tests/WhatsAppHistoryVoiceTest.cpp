/*
 * Tests how voice notes in the history view are transcribed and translated, end to end. Each test
 * builds a VoiceWorld, which is a chat with WAV notes in WhatsApp's media folder. It scripts the
 * stub's replies by request number, reads the chat and waits for it to settle. It then checks the
 * requests the stub logged, the row texts, transcripts, translations and errors, the stored and
 * shared transcripts, and whether any job folder is left. Timing tests wait until a job has
 * written its first segment and then disturb it while it is still running.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "JobsWorld.h"
#include "VoiceFixtures.h"

using namespace vexilo::whatsapp;
using namespace vexilo::whatsapp::testing;
using nlohmann::json;

namespace {

/// Base64 characters of a 16 kHz mono segment of `seconds` seconds, as the stub logs a recognition's audio.
std::size_t encodedSegment(std::size_t seconds) {
    // A 44-byte WAV header plus 32,000 bytes a second (16,000 two-byte samples), base64-encoded;
    // the +2 rounds the division by 3 up. For 60 s: 1,920,044 bytes, (1,920,046 / 3) = 640,015,
    // times 4 = 2,560,060 characters.
    return (44 + seconds * 32'000 + 2) / 3 * 4;
}

// A successful recognition reply; the default "zh" target is the one the tests expect the history
// to ask for unless the native language is changed.
json recognized(const std::string& original, const std::string& translation,
                const std::string& target = "zh") {
    return {{"reply",
             {{"ok", true}, {"originalText", original}, {"text", translation}, {"targetLanguage", target}}}};
}

/// Anna's chat of received voice notes (16 kHz WAV files in WhatsApp's media folder), the job folders in a
/// cache folder of the test's own.
struct VoiceWorld : JobsWorld {
    VoiceWorld() : JobsWorld(std::vector<std::string>{}) {}

    /// A received note of `frames` frames at `rate`, stored under "Media/<stanza>.wav".
    void addVoice(const std::string& stanza, std::int64_t frames, double date, int rate = 16'000) {
        const auto relative = "Media/" + stanza + ".wav";
        std::filesystem::create_directories(history.container() / "Media");
        toneWAV(history.container() / relative, rate, 1, frames);
        // The last field is the note's duration in seconds, frames / rate: 960,000 / 16,000 = 60.
        history.database.addMessage(
            {anna, stanza, std::nullopt, false, date, 3, relative, static_cast<double>(frames) / rate});
    }
    std::filesystem::path mediaFile(const std::string& stanza) const {
        return history.container() / "Media" / (stanza + ".wav");
    }
    /// The job folders left in the incoming-voice folder.
    std::size_t jobFolders() const {
        std::error_code ignored;
        std::size_t count = 0;
        // With the error_code form, a missing folder gives the end iterator at once, so no folder
        // counts as zero instead of throwing.
        for (std::filesystem::directory_iterator entry(incoming(), ignored), end; entry != end; ++entry) {
            ++count;
        }
        return count;
    }
    /// Whether some job folder holds its first segment.
    bool segmentWritten() const {
        std::error_code ignored;
        for (std::filesystem::directory_iterator entry(incoming(), ignored), end; entry != end; ++entry) {
            // The first segment on disk shows that preparation has started, so the timing tests
            // can change things while the job is still in progress.
            if (std::filesystem::exists(entry->path() / "segment-0.wav", ignored)) {
                return true;
            }
        }
        return false;
    }
    std::filesystem::path incoming() const {
        return history.folder.path() / "cache" / "Vexilo" / "IncomingVoice";
    }
    std::optional<std::string> storedTranscript(std::size_t index) {
        auto store = history.store();
        const auto found = store.transcript({access.namespaceID(), sidebar.selected()->id()}, message(index));
        // A failed lookup and a missing transcript both read as nullopt.
        return found ? found.value() : std::nullopt;
    }

    // Points XDG_CACHE_HOME into the world's own folder, so the job folders that incoming() counts
    // are created there and not in a shared cache.
    vexilo::testing::ScopedEnvironment cacheVariable{"XDG_CACHE_HOME",
                                                     (history.folder.path() / "cache").string()};
};

}  // namespace

// Sixty seconds fits in one segment, so the whole note goes out as one recognition that names the
// note's stanza.
TEST(WhatsAppHistoryVoice, AOneMinuteNoteIsOneRequestCarryingItsStanza) {
    VoiceWorld world;
    world.addVoice("VOICE1", 960'000, 100);
    world.script({{"#1", recognized("hello there", "你好")}, {"*", {{"prefix", "訳："}}}});
    world.read("Anna");
    ASSERT_TRUE(world.settle());

    const auto requests = world.requests();
    ASSERT_EQ(requests.size(), 1U);
    // The chat id is "desktop-history:" followed by the hash of the namespace id joined with the
    // selected chat's id.
    const auto chat = "desktop-history:" + vexilo::account::historyHash(world.access.namespaceID() +
                                                                        world.sidebar.selected()->id());
    EXPECT_EQ(requests[0]["type"], "transcribeDesktop");
    EXPECT_EQ(requests[0]["chatId"], chat);
    EXPECT_EQ(requests[0]["targetLanguage"], "zh");
    EXPECT_EQ(requests[0].value("messageId", ""), "VOICE1");
    EXPECT_EQ(requests[0]["audioBase64Length"], encodedSegment(60));

    const auto id = world.message(0).id();
    EXPECT_EQ(world.access.transcripts()[id], "hello there");
    EXPECT_EQ(world.rowTranslations(), std::vector<std::string>{"你好"});
    EXPECT_EQ(world.jobFolders(), 0U) << "the segments went with the job";
    EXPECT_EQ(world.storedTranscript(0), "hello there");
    EXPECT_EQ(world.cached(0), "你好");
    // The shared store is keyed by stanza and target language and holds both texts.
    const auto shared = world.history.shared->readVoice("VOICE1", "zh");
    ASSERT_TRUE(shared) << "the transcript was stored before the translation offered both";
    EXPECT_EQ(shared->original, "hello there");
    EXPECT_EQ(shared->translation, "你好");
    ASSERT_FALSE(world.captures.empty());
    ASSERT_EQ(world.captures.back().first.size(), 1U);
    EXPECT_EQ(world.captures.back().first[0].at("original"), "hello there");
    EXPECT_EQ(world.captures.back().first[0].at("translation"), "你好");
    // The pair reaches the capture as one entry spoken by the customer, since the note was
    // received.
    EXPECT_EQ(world.captures.back().first[0].at("speaker"), "customer");

    // Another target: the kept transcript is translated as a text, without a new recognition.
    ASSERT_TRUE(world.suite.set(preference::kHistoryNativeLanguage, "ja"));
    world.readAgain();
    ASSERT_TRUE(world.settle());
    ASSERT_EQ(world.requests().size(), 2U);
    EXPECT_EQ(world.requests()[1]["type"], "translateDesktop");
    EXPECT_EQ(world.requests()[1]["text"], "hello there");
    EXPECT_EQ(world.requests()[1]["targetLanguage"], "ja");
    EXPECT_EQ(world.rowTranslations(), std::vector<std::string>{"訳：hello there"});
}

// 3,200,000 frames at 16 kHz is 200 s, which is cut into segments of 90, 90 and 20 s and sent one
// after the other.
TEST(WhatsAppHistoryVoice, ATwoHundredSecondNoteIsThreeRequestsInTurn) {
    VoiceWorld world;
    world.addVoice("VOICE1", 3'200'000, 100);
    world.script({{"#1", recognized("one", "一")},
                  {"#2", recognized("two", "二")},
                  {"#3", recognized("three", "三")}});
    world.read("Anna");
    ASSERT_TRUE(world.settle());

    const auto requests = world.requests();
    ASSERT_EQ(requests.size(), 3U);
    const std::size_t lengths[] = {encodedSegment(90), encodedSegment(90), encodedSegment(20)};
    for (std::size_t index = 0; index < requests.size(); ++index) {
        EXPECT_EQ(requests[index]["type"], "transcribeDesktop");
        EXPECT_FALSE(requests[index].contains("messageId")) << "a part of a note has no stanza of its own";
        EXPECT_EQ(requests[index]["audioBase64Length"], lengths[index]) << "segment " << index;
    }
    const auto id = world.message(0).id();
    // The segment results are joined in order, one line each, for both the transcript and the
    // translation.
    EXPECT_EQ(world.access.transcripts()[id], "one\ntwo\nthree");
    EXPECT_EQ(world.access.translations()[id], "一\n二\n三");
    EXPECT_EQ(world.storedTranscript(0), "one\ntwo\nthree");
    EXPECT_EQ(world.jobFolders(), 0U);
}

TEST(WhatsAppHistoryVoice, FailuresEndAsRowTextsWithoutATranscript) {
    struct Case {
        const char* name;
        std::function<void(VoiceWorld&)> arrange;
        std::string error;
        std::size_t requests;
    };
    // The cases are: no file on disk, so no request goes out; a failing second segment, so the
    // third is never sent; a reply without originalText; a reply in a language other than the one
    // asked for; and media the preparation cannot use.
    const Case cases[] = {
        {"not downloaded",
         [](VoiceWorld& w) {
             w.history.database.addMessage(
                 {w.anna, "VOICE1", std::nullopt, false, 100, 3, std::string("Media/VOICE1.wav"), 60});
         },
         "语音尚未下载，请先在 WhatsApp 下载后重试。", 0},
        {"the second of three segments fails",
         [](VoiceWorld& w) {
             w.addVoice("VOICE1", 3'200'000, 100);
             w.script({{"#1", recognized("one", "一")},
                       {"#2", {{"reply", {{"ok", false}, {"error", "识别服务繁忙"}}}}}});
         },
         "识别服务繁忙", 2},
        {"a malformed answer",
         [](VoiceWorld& w) {
             w.addVoice("VOICE1", 160'000, 100);
             w.script({{"#1", {{"reply", {{"ok", true}, {"text", "只有译文"}}}}}});
         },
         "语音识别结果格式无效。", 1},
        {"an answer in another language",
         [](VoiceWorld& w) {
             w.addVoice("VOICE1", 160'000, 100);
             w.script({{"#1", recognized("hello", "hello", "en")}});
         },
         "语音识别结果格式无效。", 1},
        {"audio that cannot be decoded",
         [](VoiceWorld& w) {
             w.history.mediaFile("Media/VOICE1.wav", 4096);
             w.history.database.addMessage(
                 {w.anna, "VOICE1", std::nullopt, false, 100, 3, std::string("Media/VOICE1.wav"), 60});
         },
         "语音识别翻译失败 · 右键可重试", 0},
    };
    // Each case gets a fresh world, so requests, errors and job folders never carry over from one
    // case to the next.
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        VoiceWorld world;
        entry.arrange(world);
        world.read("Anna");
        ASSERT_TRUE(world.settle());
        const auto id = world.message(0).id();
        EXPECT_EQ(world.access.errors()[id], entry.error);
        // The error text replaces the translation in the row. No case keeps a transcript, not even
        // the first segment's "one" in the second case.
        EXPECT_EQ(world.rowTranslations(), std::vector<std::string>{entry.error});
        EXPECT_EQ(world.requests().size(), entry.requests);
        EXPECT_FALSE(world.access.transcripts().contains(id));
        EXPECT_EQ(world.storedTranscript(0), std::nullopt);
        EXPECT_EQ(world.jobFolders(), 0U);
    }
}

TEST(WhatsAppHistoryVoice, AFileThatChangesBeforeOrDuringThePreparation) {
    {
        // With auto-translate off, reading does not start a job. Appending to the file before the
        // manual translateRow makes the file differ from what the reading saw.
        VoiceWorld world;
        world.addVoice("VOICE1", 160'000, 100);
        ASSERT_TRUE(world.suite.set(preference::kHistoryAutoTranslate, false));
        world.read("Anna");
        std::ofstream(world.mediaFile("VOICE1"), std::ios::app) << "more";
        world.sidebar.translateRow(world.sidebar.turns()[0].id);
        ASSERT_TRUE(world.settle());
        EXPECT_EQ(world.access.errors()[world.message(0).id()], "语音文件正在更新，请稍后重试。");
        EXPECT_TRUE(world.requests().empty());
    }
    {
        // 200 s at 48 kHz: the file is touched as soon as the first segment is out, long before the last.
        VoiceWorld world;
        // 9,600,000 frames at 48 kHz is also 200 s, but the larger file takes long enough to
        // prepare that the timestamp can change in between.
        world.addVoice("VOICE1", 9'600'000, 100, 48'000);
        world.read("Anna");
        ASSERT_TRUE(waitUntil([&] { return world.segmentWritten(); }, std::chrono::seconds(60)));
        const auto later = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) + 60;
        const struct timespec times[2] = {{later, 0}, {later, 0}};
        // Sets both the access time and the modification time to 60 s in the future, so the file
        // looks as if it is still being written.
        ASSERT_EQ(::utimensat(AT_FDCWD, world.mediaFile("VOICE1").c_str(), times, 0), 0);
        ASSERT_TRUE(world.settle());
        EXPECT_EQ(world.access.errors()[world.message(0).id()], "语音文件仍在下载，请稍后重试。");
        EXPECT_TRUE(world.requests().empty());
        // The abandoned job removes the segments it has already written.
        EXPECT_EQ(world.jobFolders(), 0U) << "no segment is left";
    }
}

// Switching to Bob's chat in the middle of preparation drops the job silently: no error, no
// translation, no request and no folder.
TEST(WhatsAppHistoryVoice, AChatChangeWhilePreparingShowsNoErrorAndLeavesNoFiles) {
    VoiceWorld world;
    world.addVoice("VOICE1", 9'600'000, 100, 48'000);
    world.read("Anna");
    const auto id = world.message(0).id();
    ASSERT_TRUE(waitUntil([&] { return world.segmentWritten(); }, std::chrono::seconds(60)));
    world.tick(context("Bob"));
    ASSERT_TRUE(world.settle());
    EXPECT_FALSE(world.access.errors().contains(id));
    EXPECT_FALSE(world.access.translations().contains(id));
    EXPECT_TRUE(world.requests().empty());
    EXPECT_EQ(world.jobFolders(), 0U);
}

TEST(WhatsAppHistoryVoice, AnAnswerDuringAnOpenMenuIsParkedUntilItCloses) {
    VoiceWorld world;
    world.addVoice("VOICE1", 160'000, 100);
    // The gate holds the stub's reply until release("go"), so the menu can be opened while the
    // request is still in flight.
    world.script(
        {{"#1",
          {{"waitFor", world.gate("go")},
           {"reply", {{"ok", true}, {"originalText", "hi"}, {"text", "嗨"}, {"targetLanguage", "zh"}}}}}});
    world.read("Anna");
    // Waiting for the request ensures the reply is pending, and not yet delivered, when the menu
    // opens.
    ASSERT_TRUE(waitUntil([&] { return world.requests().size() == 1; }, std::chrono::seconds(15)));
    const auto id = world.message(0).id();
    world.menusOpen = true;
    world.release("go");
    ASSERT_TRUE(
        waitUntil([&] { return world.access.deferredTranslations() == 1; }, std::chrono::seconds(15)));
    EXPECT_FALSE(world.access.transcripts().contains(id)) << "nothing changes while the menu is open";
    // While the answer is parked, its job folder is kept. It is removed only once the deferred
    // translation has been applied.
    EXPECT_EQ(world.jobFolders(), 1U);
    world.menusOpen = false;
    world.access.runDeferredTranslations();
    world.access.waitForQueues();
    EXPECT_EQ(world.access.transcripts()[id], "hi");
    EXPECT_EQ(world.access.translations()[id], "嗨");
    EXPECT_EQ(world.jobFolders(), 0U);
}
