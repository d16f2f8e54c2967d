/*
 * Exercises OverlayTranslationBridge, which starts the host program with --desktop-overlay for
 * each request, writes one JSON request and reads one reply, completing on the Qt application's
 * thread. The fixture builds bridges with a FakeClock for their time-outs and a preferences reader
 * that returns a PreferencesStore kept in a temporary folder. The translate helper waits in real
 * time for the single completion. Tests cover the request's fields and the child process's
 * descriptors, stderr and environment, and each malformed or failed reply mapped to its
 * user-facing text. They also cover size limits enforced before any host starts, cancellation and
 * kill, text and audio time-outs, and the checks on a cloned voice's generated file.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QThread>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <regex>

#include "BridgeTestSupport.h"
#include "app/whatsapp/overlay/OverlayTranslationBridge.h"
#include "app/whatsapp/overlay/WhatsAppDesktopPreferences.h"
#include "vexilo/platform/ErrorText.h"
#include "vexilo/platform/FakeClock.h"

using namespace vexilo::whatsapp;
using namespace vexilo::whatsapp::testing;
using nlohmann::json;
using vexilo::Expected;
using vexilo::Unexpected;
using vexilo::platform::FakeClock;
using vexilo::platform::PreferencesStore;
using vexilo::testing::TemporaryFolder;

namespace {

// The count includes ".", ".." and the descriptor opendir itself holds. Callers compare only two
// counts, so that constant offset cancels out.
int openDescriptorCount() {
    int count = 0;
    DIR* folder = opendir("/proc/self/fd");
    while (readdir(folder) != nullptr)
        ++count;
    closedir(folder);
    return count;
}

// Signal 0 only probes existence. A zombie still counts as existing, so a true result also shows
// the child was reaped.
bool processGone(pid_t pid) {
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// The file holds `size` bytes of 'R'. A size of 0 gives an empty file, which some tests then
// enlarge with resize_file.
void writeBytes(const std::filesystem::path& file, std::size_t size) {
    std::ofstream(file, std::ios::binary) << std::string(size, 'R');
}

class OverlayBridgeTest : public ::testing::Test {
  protected:
    OverlayBridgeTest() { bridgeApplication(); }

    // The 50 s default is the text time-out that the tests advance the fake clock past.
    OverlayTranslationBridge bridge(const std::filesystem::path& host = StubHost::program(),
                                    double timeout = 50) {
        return OverlayTranslationBridge(host, timeout, clock, [this] { return suite; });
    }

    /// One translation to completion.
    Expected<std::string, OverlayRequestError> translate(OverlayTranslationBridge bridge,
                                                         std::string text = "你好") {
        // The result is held in an optional, so a second completion trips the EXPECT_FALSE inside
        // the callback, and each delivery is checked to run on the application's thread.
        std::optional<Expected<std::string, OverlayRequestError>> result;
        bridge.translate(std::move(text), "desktop:abc", "en", [&](auto done) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            EXPECT_FALSE(result.has_value());
            result = std::move(done);
        });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, std::chrono::seconds(15)));
        // The fallback cancellation error is returned only if the wait gave up. A hung bridge then
        // fails the test's assertions instead of reading an empty optional.
        return result.value_or(Unexpected(OverlayRequestError(OverlayCancellation{})));
    }

    TemporaryFolder preferences;
    PreferencesStore suite{preferences.path() / "app.vexilo.whatsapp.json"};
    FakeClock clock;
};

TEST_F(OverlayBridgeTest, TranslationRoundTripStartsTheHostAsSpecifiedAndSendsTheRequestFields) {
    ASSERT_TRUE(suite.set("historyNativeLanguage", "ja"));
    // The marker checks that the host inherits this process's environment.
    vexilo::testing::ScopedEnvironment marker("VEXILO_BRIDGE_MARKER", "inherited");
    StubHost host("reply", json{{"ok", true}, {"text", "  Hello \n"}});
    const int descriptorsBefore = openDescriptorCount();

    const auto result = translate(bridge(), "你好\n世界");

    ASSERT_TRUE(result) << result.error().description();
    // The reply is passed on with its whitespace; only an all-blank translation is refused (see
    // the failure table).
    EXPECT_EQ(result.value(), "  Hello \n");  // untrimmed
    EXPECT_EQ(host.starts(), 1);
    EXPECT_EQ(host.recorded("argv.json"), json::array({"--desktop-overlay"}));
    // The host sees only descriptors 0, 1 and 2, so nothing else of the test process leaks into
    // it.
    EXPECT_EQ(host.recorded("descriptors.json"), json::array({0, 1, 2}));
    EXPECT_EQ(host.recorded("stderr.json"), "/dev/null");
    EXPECT_EQ(host.recorded("environment.json").value("VEXILO_BRIDGE_MARKER", ""), "inherited");
    const json request = host.recorded("request.json");
    EXPECT_EQ(request["type"], "translateDesktop");
    EXPECT_EQ(request["chatId"], "desktop:abc");
    EXPECT_EQ(request["text"], "你好\n世界");
    EXPECT_EQ(request["targetLanguage"], "en");
    EXPECT_EQ(request["originalLanguage"], "ja");
    // The request id must be an uppercase hexadecimal UUID in the 8-4-4-4-12 layout.
    EXPECT_TRUE(std::regex_match(request["requestId"].get<std::string>(),
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    // There are exactly six fields: type, chatId, text, targetLanguage, originalLanguage and
    // requestId.
    EXPECT_EQ(request.size(), 6u);
    // The descriptor check waits for the host to be reaped first, since the count returns to its
    // old value only after that.
    ASSERT_TRUE(waitUntil([&] { return processGone(*host.lastPid()); }, std::chrono::seconds(15)));
    // The host's process descriptor goes with the request's worker thread, which may end a moment after the
    // completion arrived.
    EXPECT_TRUE(
        waitUntil([&] { return openDescriptorCount() == descriptorsBefore; }, std::chrono::seconds(15)))
        << openDescriptorCount() << " descriptors, " << descriptorsBefore << " before";
    EXPECT_EQ(clock.sleepers(), 0u);  // the time-out ended with the request
}

TEST_F(OverlayBridgeTest, OriginalLanguageIsChineseWhenNotStored) {
    StubHost host("reply", json{{"ok", true}, {"text", "Hi"}});
    ASSERT_TRUE(translate(bridge()));
    // With no historyNativeLanguage stored, the request's originalLanguage falls back to "zh".
    EXPECT_EQ(host.recorded("request.json")["originalLanguage"], "zh");
}

// Each row sets the stub's mode (a reply, a raw body, a declared length, an exit or a flood) and
// the OverlayFailure expected from it. "{}" fails as a request-id mismatch while reply-mode
// failures do not, so reply mode supplies the matching id itself. A non-string code is dropped and
// a string "ok" counts as failure. A declared length of 0, or of 1,048,576 and above, is refused
// as bad format, while 1,048,575 passes that check and then ends as an interrupted read.
TEST_F(OverlayBridgeTest, EachFailureOfTheHostEndsTheRequestWithItsText) {
    const std::string interrupted = "App 翻译连接已中断或超时。";
    const std::string mismatch = "App 返回的请求编号不匹配。";
    const std::string badLength = "App 返回的数据格式无效。";
    struct Case {
        const char* name;
        std::string mode;
        std::optional<json> reply;
        std::string message;
        std::optional<std::string> code;
    };
    const Case cases[] = {
        {"other request id",
         "reply",
         json{{"ok", true}, {"text", "Hi"}, {"requestId", "OTHER"}},
         mismatch,
         {}},
        {"request id not a string", "reply", json{{"ok", true}, {"requestId", 7}}, mismatch, {}},
        {"empty object", "body:{}", {}, mismatch, {}},
        {"not an object", "body:[1]", {}, mismatch, {}},
        {"failure without text", "reply", json{{"ok", false}}, "翻译失败，请检查 App 的模型配置。", {}},
        {"ok not a Boolean",
         "reply",
         json{{"ok", "true"}, {"text", "Hi"}},
         "翻译失败，请检查 App 的模型配置。",
         {}},
        {"failure with text and code", "reply",
         json{{"ok", false}, {"error", "文字额度已用完"}, {"code", "text_quota_exhausted"}}, "文字额度已用完",
         "text_quota_exhausted"},
        {"code not a string", "reply", json{{"ok", false}, {"error", "坏"}, {"code", 3}}, "坏", {}},
        {"blank translation",
         "reply",
         json{{"ok", true}, {"text", " \n\t "}},
         "译文为空；草稿保持原样。",
         {}},
        {"no translation", "reply", json{{"ok", true}}, "译文为空；草稿保持原样。", {}},
        {"exits without reply", "exit", {}, interrupted, {}},
        {"reply cut short", "length:1048575", {}, interrupted, {}},
        {"reply length 0", "length:0", {}, badLength, {}},
        {"reply length over the limit", "length:1048576", {}, badLength, {}},
        {"floods its output", "flood", {}, badLength, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StubHost host(c.mode, c.reply);
        const auto result = translate(bridge());
        ASSERT_FALSE(result);
        ASSERT_NE(result.error().failure(), nullptr) << result.error().description();
        EXPECT_EQ(*result.error().failure(), OverlayFailure(c.message, c.code));
        // The test waits for each host to be gone before the next row, so a StubHost's start count
        // and pid never mix with those of the row before.
        ASSERT_TRUE(waitUntil([&] { return processGone(*host.lastPid()); }, std::chrono::seconds(15)));
    }
}

// Launch errors carry the errno text: ENOENT for a missing host and EACCES for a file without
// execute permission. A reply that is not JSON is also a system failure, whose exact text is not
// fixed; it only has to be non-empty.
TEST_F(OverlayBridgeTest, SystemFailuresCarryTheirDescription) {
    TemporaryFolder folder;
    const auto notExecutable = folder.path() / "host";
    writeBytes(notExecutable, 10);
    struct Case {
        const char* name;
        std::string mode;
        std::filesystem::path host;
        std::string description;
    };
    const Case cases[] = {
        {"host missing", "reply", folder.path() / "missing", vexilo::platform::errorText(ENOENT)},
        {"host not executable", "reply", notExecutable, vexilo::platform::errorText(EACCES)},
        {"reply not JSON", "body:{not json", StubHost::program(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StubHost host(c.mode);
        const auto result = translate(bridge(c.host));
        ASSERT_FALSE(result);
        ASSERT_NE(result.error().systemFailure(), nullptr) << result.error().description();
        if (!c.description.empty()) {
            EXPECT_EQ(result.error().description(), c.description);
        }
        EXPECT_FALSE(result.error().description().empty());
    }
}

// Recordings of 43 bytes and of 8,388,609 bytes are refused with no host started, while 44 and
// 8,388,608 bytes are sent. The recorded base64 length is four characters per started group of
// three bytes. For example, 44 gives (44+2)/3*4 = 60, and 8,388,608 gives 11,184,812.
TEST_F(OverlayBridgeTest, RecordingsAreSizedBeforeAnyHostStarts) {
    TemporaryFolder folder;
    struct Case {
        std::size_t bytes;
        bool sent;
    };
    for (const Case c : {Case{43, false}, Case{44, true}, Case{8'388'608, true}, Case{8'388'609, false}}) {
        SCOPED_TRACE(c.bytes);
        const auto wav = folder.path() / "take.wav";
        writeBytes(wav, c.bytes);
        StubHost host(
            "reply",
            json{{"ok", true}, {"originalText", "你好"}, {"text", "Hello"}, {"targetLanguage", "en"}});
        std::optional<Expected<OverlayRecognizedVoice, OverlayRequestError>> recognized;
        bridge().recognize(wav, "desktop:abc", "en", std::nullopt,
                           [&](auto done) { recognized = std::move(done); });
        // The stub parses an 11 MB request, which takes seconds under the sanitizers on a busy machine.
        ASSERT_TRUE(waitUntil([&] { return recognized.has_value(); }, std::chrono::minutes(2)));
        if (c.sent) {
            ASSERT_TRUE(*recognized) << recognized->error().description();
            EXPECT_EQ(recognized->value(), (OverlayRecognizedVoice{"你好", "Hello", "en"}));
            EXPECT_EQ(host.recorded("request.json")["audioBase64Length"], (c.bytes + 2) / 3 * 4);
        } else {
            ASSERT_FALSE(*recognized);
            EXPECT_EQ(recognized->error().description(), "语音片段为空或超过大小限制。");
            EXPECT_EQ(host.starts(), 0);
        }
    }
    // A recording that is no regular file is refused without being opened for reading (a FIFO would block).
    ASSERT_EQ(mkfifo((folder.path() / "pipe.wav").c_str(), 0600), 0);
    {
        StubHost host("reply");
        std::optional<Expected<OverlayRecognizedVoice, OverlayRequestError>> recognized;
        bridge().recognize(folder.path() / "pipe.wav", "desktop:abc", "en", std::nullopt,
                           [&](auto done) { recognized = std::move(done); });
        ASSERT_TRUE(waitUntil([&] { return recognized.has_value(); }, std::chrono::seconds(15)));
        EXPECT_EQ(recognized->error().description(), "语音片段为空或超过大小限制。");
        EXPECT_EQ(host.starts(), 0);
    }
    // The voice path applies the same lower bound but refuses with its own text, and again no host
    // starts.
    writeBytes(folder.path() / "short.wav", 43);
    StubHost host("reply");
    std::optional<Expected<OverlayTranslatedVoice, OverlayRequestError>> voiced;
    bridge().voice(folder.path() / "short.wav", "desktop:abc", "en",
                   [&](auto done) { voiced = std::move(done); });
    ASSERT_TRUE(waitUntil([&] { return voiced.has_value(); }, std::chrono::seconds(15)));
    ASSERT_FALSE(*voiced);
    EXPECT_EQ(voiced->error().description(), "录音为空或超过 8 MB，请重新录制。");
    EXPECT_EQ(host.starts(), 0);
}

// messageId is sent only when it is present and non-empty, so an empty string counts as absent.
// The last run's reply names "zh" after "en" was requested, and recognition refuses it as an
// invalid format.
TEST_F(OverlayBridgeTest, RecognitionRequestCarriesTheMessageIdOnlyWhenGiven) {
    TemporaryFolder folder;
    const auto wav = folder.path() / "take.wav";
    writeBytes(wav, 100);
    const json reply{{"ok", true}, {"originalText", "你好"}, {"text", "Hello"}, {"targetLanguage", "en"}};
    for (const auto& id :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("3EB0")}) {
        StubHost host("reply", reply);
        bool done = false;
        bridge().recognize(wav, "desktop:abc", "en", id, [&](auto) { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }, std::chrono::seconds(15)));
        const json request = host.recorded("request.json");
        EXPECT_EQ(request["type"], "transcribeDesktop");
        EXPECT_EQ(request.contains("messageId"), id && !id->empty());
        if (id && !id->empty()) {
            EXPECT_EQ(request["messageId"], *id);
        }
    }
    StubHost other("reply",
                   json{{"ok", true}, {"originalText", "你好"}, {"text", "Hello"}, {"targetLanguage", "zh"}});
    std::optional<Expected<OverlayRecognizedVoice, OverlayRequestError>> recognized;
    bridge().recognize(wav, "desktop:abc", "en", std::nullopt,
                       [&](auto done) { recognized = std::move(done); });
    ASSERT_TRUE(waitUntil([&] { return recognized.has_value(); }, std::chrono::seconds(15)));
    ASSERT_FALSE(*recognized);
    EXPECT_EQ(recognized->error().description(), "语音识别结果格式无效。");
}

// cancel() may be called twice, and the completion still arrives only once. The processEvents at
// the end confirms that no second completion is queued.
TEST_F(OverlayBridgeTest, CancelBeforeTheWorkerStartsNeverStartsAHost) {
    StubHost host("reply", json{{"ok", true}, {"text", "Hi"}});
    int calls = 0;
    std::optional<OverlayRequestError> error;
    // The worker is a thread of its own, which a busy machine may run up to the launch before the cancel
    // below: should it start first, it is held while it builds the request (reading the suite) until the
    // handle is cancelled.
    std::promise<void> cancelled;
    const std::shared_future<void> held = cancelled.get_future().share();
    // The preferences reader blocks until set_value below. A worker that started early therefore
    // cannot reach the host launch before both cancels have happened.
    OverlayTranslationBridge holding(StubHost::program(), 50, clock, [this, held] {
        held.wait();
        return suite;
    });
    auto handle = holding.translate("你好", "desktop:abc", "en", [&](auto result) {
        ++calls;
        if (!result)
            error = result.error();
    });
    handle->cancel();
    handle->cancel();
    cancelled.set_value();
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }, std::chrono::seconds(15)));
    EXPECT_TRUE(handle->isCancelled());
    ASSERT_TRUE(error.has_value());
    // Either the worker saw the cancel at its start, or before the launch; a host never starts.
    EXPECT_TRUE(error->isCancellation() || error->description() == "请求已取消或录音超过大小限制。")
        << error->description();
    EXPECT_EQ(host.starts(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

// The completion, a failure, arrives exactly once. By then the hung host is already gone, so the
// bridge ends the process before it completes.
TEST_F(OverlayBridgeTest, CancelWhileTheHostRunsEndsItAndCompletesOnce) {
    StubHost host("hang");
    int calls = 0;
    auto handle = bridge().translate("你好", "desktop:abc", "en", [&](auto result) {
        ++calls;
        EXPECT_FALSE(result);
    });
    ASSERT_TRUE(
        waitUntil([&] { return !host.recorded("request.json").is_null(); }, std::chrono::seconds(15)));
    handle->cancel();
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }, std::chrono::seconds(15)));
    EXPECT_TRUE(processGone(*host.lastPid()));
}

// The stubborn host ignores the first termination. At least 2 s of real time pass between cancel
// and completion, since the fake clock is never advanced, showing the bridge waits before forcing
// a kill.
TEST_F(OverlayBridgeTest, AHostThatIgnoresTerminationIsKilled) {
    StubHost host("stubborn");
    bool done = false;
    auto handle = bridge().translate("你好", "desktop:abc", "en", [&](auto) { done = true; });
    ASSERT_TRUE(
        waitUntil([&] { return !host.recorded("request.json").is_null(); }, std::chrono::seconds(15)));
    const auto cancelled = std::chrono::steady_clock::now();
    handle->cancel();
    ASSERT_TRUE(waitUntil([&] { return done; }, std::chrono::seconds(15)));
    EXPECT_TRUE(processGone(*host.lastPid()));
    EXPECT_GE(std::chrono::steady_clock::now() - cancelled,
              std::chrono::seconds(2));  // killed, not terminated
}

// Text requests end at the constructor's time-out, while audio requests end at 180 s whatever the
// constructor says. One millisecond short of the limit, no error appears within 200 ms; at the
// exact limit the host is killed and the interrupted text is reported.
TEST_F(OverlayBridgeTest, TimeOutsEndAHostThatNeverAnswers) {
    TemporaryFolder folder;
    const auto wav = folder.path() / "take.wav";
    writeBytes(wav, 100);
    struct Case {
        const char* name;
        double timeoutSeconds;
        std::chrono::milliseconds expected;
        bool audio;
    };
    for (const Case c : {Case{"text", 50, std::chrono::seconds(50), false},
                         Case{"audio ignores the text time-out", 5, std::chrono::seconds(180), true}}) {
        SCOPED_TRACE(c.name);
        StubHost host("hang");
        std::optional<OverlayRequestError> error;
        auto bridged = bridge(StubHost::program(), c.timeoutSeconds);
        if (c.audio) {
            bridged.recognize(wav, "desktop:abc", "en", std::nullopt,
                              [&](auto result) { error = result.error(); });
        } else {
            bridged.translate("你好", "desktop:abc", "en", [&](auto result) { error = result.error(); });
        }
        ASSERT_TRUE(
            waitUntil([&] { return !host.recorded("request.json").is_null(); }, std::chrono::seconds(15)));
        clock.advance(c.expected - std::chrono::milliseconds(1));
        EXPECT_FALSE(waitUntil([&] { return error.has_value(); }, std::chrono::milliseconds(200)));
        clock.advance(std::chrono::milliseconds(1));
        ASSERT_TRUE(waitUntil([&] { return error.has_value(); }, std::chrono::seconds(15)));
        EXPECT_EQ(error->description(), "App 翻译连接已中断或超时。");
        EXPECT_TRUE(processGone(*host.lastPid()));
    }
}

// The deaf host never reads, so a 12,000,000-byte request blocks the write. At the 50 s time-out
// the host is ended and the write's EPIPE text is reported in place of the time-out text.
TEST_F(OverlayBridgeTest, AHostThatNeverReadsEndsAtTheTimeOutWithTheWriteError) {
    StubHost host("deaf");
    std::optional<OverlayRequestError> error;
    bridge().translate(std::string(12'000'000, 'a'), "desktop:abc", "en",
                       [&](auto result) { error = result.error(); });
    ASSERT_TRUE(waitUntil([&] { return host.starts() == 1; }, std::chrono::seconds(15)));
    clock.advance(std::chrono::seconds(50));
    ASSERT_TRUE(waitUntil([&] { return error.has_value(); }, std::chrono::seconds(15)));
    EXPECT_EQ(error->description(), vexilo::platform::errorText(EPIPE));
    EXPECT_TRUE(processGone(*host.lastPid()));
}

TEST_F(OverlayBridgeTest, ARequestOverTheFrameLimitStartsNoHost) {
    StubHost host("reply", json{{"ok", true}, {"text", "Hi"}});
    // A 12,582,912-byte text is refused before any launch, sharing its text with cancellation. The
    // 12,000,000-byte request above passes this limit, so the limit lies between the two; the
    // request's other fields count toward it too.
    const auto result = translate(bridge(), std::string(12'582'912, 'a'));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description(), "请求已取消或录音超过大小限制。");
    EXPECT_EQ(host.starts(), 0);
}

// A cloned-voice reply's audioPath inside the generated folder comes back canonicalised. The
// request is typed voiceDesktop and carries mimeType audio/wav.
TEST_F(OverlayBridgeTest, ClonedVoiceArrivesWithItsResolvedFile) {
    vexilo::testing::IsolatedHome home;
    const auto generated = generatedVoiceFolder();
    std::filesystem::create_directories(generated);
    writeBytes(generated / "out.wav", 100);
    TemporaryFolder folder;
    writeBytes(folder.path() / "take.wav", 100);
    StubHost host("reply", json{{"ok", true},
                                {"voiceStyle", "cloned"},
                                {"originalText", "你好"},
                                {"text", "Hello"},
                                {"targetLanguage", "en"},
                                {"audioPath", (generated / "out.wav").string()}});
    std::optional<Expected<OverlayTranslatedVoice, OverlayRequestError>> voiced;
    bridge().voice(folder.path() / "take.wav", "desktop:abc", "en",
                   [&](auto done) { voiced = std::move(done); });
    ASSERT_TRUE(waitUntil([&] { return voiced.has_value(); }, std::chrono::seconds(15)));
    ASSERT_TRUE(*voiced) << voiced->error().description();
    EXPECT_EQ(voiced->value().audioURL, std::filesystem::canonical(generated / "out.wav"));
    const json request = host.recorded("request.json");
    EXPECT_EQ(request["type"], "voiceDesktop");
    EXPECT_EQ(request["mimeType"], "audio/wav");
}

// Accepted paths are absolute and resolve, through any "..", to a regular file directly inside the
// generated folder, and not through a symbolic link. Their size lies from 44 to 16,000,000 bytes
// inclusive. Missing or non-string text fields, or a relative path, count as incomplete, and a
// voiceStyle other than "cloned" has its own message. An absolute path to a file that does not
// exist is a system failure with ENOENT text.
TEST(OverlayTranslatedVoiceDecode, AcceptsOnlyARegularFileDirectlyInTheGeneratedFolder) {
    vexilo::testing::IsolatedHome home;
    const auto generated = generatedVoiceFolder();
    std::filesystem::create_directories(generated / "sub");
    TemporaryFolder outside;
    writeBytes(generated / "good.wav", 44);
    writeBytes(generated / "largest.wav", 0);
    // Both sizes are set with resize_file rather than written by the test.
    std::filesystem::resize_file(generated / "largest.wav", 16'000'000);
    writeBytes(generated / "large.wav", 0);
    std::filesystem::resize_file(generated / "large.wav", 16'000'001);
    writeBytes(generated / "small.wav", 43);
    writeBytes(generated / "sub" / "nested.wav", 100);
    writeBytes(outside.path() / "elsewhere.wav", 100);
    std::filesystem::create_symlink(generated / "good.wav", generated / "link.wav");
    std::filesystem::create_symlink(generated / "missing.wav", generated / "dangling.wav");
    ASSERT_EQ(mkfifo((generated / "pipe.wav").c_str(), 0600), 0);
    std::filesystem::create_directory(generated / "folder.wav");

    const std::string invalid = "生成的译音文件无效。";
    const std::string incomplete = "App 返回的译音信息不完整。";
    struct Case {
        const char* name;
        json changes;
        std::string failure;  // empty: accepted
    };
    const auto at = [&](const std::filesystem::path& path) { return json{{"audioPath", path.string()}}; };
    const Case cases[] = {
        {"regular file of 44 bytes", at(generated / "good.wav"), ""},
        {"16,000,000 bytes", at(generated / "largest.wav"), ""},
        {"through dot-dot inside the folder", at(generated / "sub" / ".." / "good.wav"), ""},
        {"16,000,001 bytes", at(generated / "large.wav"), invalid},
        {"43 bytes", at(generated / "small.wav"), invalid},
        {"symbolic link inside the folder", at(generated / "link.wav"), invalid},
        {"dangling link", at(generated / "dangling.wav"), invalid},
        {"subfolder", at(generated / "sub" / "nested.wav"), invalid},
        {"outside the folder", at(outside.path() / "elsewhere.wav"), invalid},
        {"FIFO", at(generated / "pipe.wav"), invalid},
        {"folder", at(generated / "folder.wav"), invalid},
        {"NUL in the path",
         json{{"audioPath", (generated / "good.wav").string() + std::string(1, '\0') + "x"}}, invalid},
        {"relative path", json{{"audioPath", "good.wav"}}, incomplete},
        {"no original", json{{"originalText", ""}}, incomplete},
        {"no translation", json{{"text", nullptr}}, incomplete},
        {"language not a string", json{{"targetLanguage", 1}}, incomplete},
        {"not cloned", json{{"voiceStyle", "app"}}, "App 返回的译音未启用克隆音色，请更新主 App 翻译组件。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json reply{{"voiceStyle", "cloned"},
                   {"originalText", "你好"},
                   {"text", "Hello"},
                   {"targetLanguage", ""},
                   {"audioPath", (generated / "good.wav").string()}};
        // update() replaces only the keys the row lists; the rest of the base reply stays.
        reply.update(c.changes);
        const auto decoded = OverlayTranslatedVoice::decode(reply);
        if (c.failure.empty()) {
            ASSERT_TRUE(decoded) << decoded.error().description();
            EXPECT_EQ(decoded.value().audioURL.parent_path(), std::filesystem::canonical(generated));
            // The base reply's empty targetLanguage is accepted and passed through as an empty
            // language.
            EXPECT_EQ(decoded.value().language, "");
        } else {
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error().description(), c.failure);
        }
    }
    const auto missing =
        OverlayTranslatedVoice::decode(json{{"voiceStyle", "cloned"},
                                            {"originalText", "你好"},
                                            {"text", "Hello"},
                                            {"targetLanguage", "en"},
                                            {"audioPath", (generated / "gone.wav").string()}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              OverlayRequestError(OverlaySystemFailure{vexilo::platform::errorText(ENOENT)}));
}

}  // namespace
