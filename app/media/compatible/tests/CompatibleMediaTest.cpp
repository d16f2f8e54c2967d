// CompatibleMedia over a fake native capture, the fake audio server and the script helper, with time on a
// FakeClock: which failures fall back, the preconditions, the start wait, the pipe poller and the stop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <fstream>
#include <thread>

#include "FakeHelper.h"
#include "FakeNativeCapture.h"
#include "TemporaryFolder.h"
#include "WaitUntil.h"
#include "app/media/NativeMedia.h"
#include "app/media/compatible/CompatibleMedia.h"
#include "platform/audio/FakeAudioServer.h"
#include "vexilo/platform/ErrorText.h"
#include "vexilo/platform/FakeClock.h"
#include "vexilo/platform/FakeMediaPermissions.h"
#include "vexilo/platform/PrivateFile.h"

using namespace std::chrono_literals;
using namespace vexilo::media;
using namespace vexilo::platform::audio;
using vexilo::testing::FakeHelper;
using vexilo::testing::FakeNativeCapture;
using vexilo::testing::runtimeFolderIn;
using vexilo::testing::writeToPipe;

namespace {

using StartResult = vexilo::Expected<void, CaptureError>;

// One float32 channel at 48000 Hz, given to every fake source, so the audio format never decides
// whether a start succeeds.
constexpr AudioFormat kMono48k{SampleType::float32, 48000, 1};
// A scenario assignment. The script writes this text into local.status as soon as it runs, and the
// start accepts it as the connected status. Any other first status fails the start.
constexpr char kConnected[] = "local_status='麦克风已连接'";
// The line the media sends once a helper start succeeds. It names the description of the default
// source, which is index 3 in the fixture.
constexpr char kModeLine[] = "兼容音频模式 · 使用原有已授权助手，系统默认麦克风：Built-in Audio";

// Reduces a start result to one string, "started" or the error's text. Table rows can then check
// successes and failures with a single EXPECT_EQ, and a failure prints readable text.
std::string describeResult(const StartResult& result) {
    return result ? "started" : describe(result.error());
}

/// What the session would see, gathered on the delivery queue.
class Deliveries {
  public:
    // Called from the PCM callback, which can run on the delivery queue rather than the test
    // thread, so every accessor takes the mutex.
    void addChunk(const QByteArray& audio, const std::string& speaker) {
        std::lock_guard lock(mutex_);
        chunks_.emplace_back(speaker, audio);
    }
    void addLine(const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    // Returns a copy taken under the lock, so callers such as audioOf iterate without holding the
    // mutex while new chunks arrive.
    std::vector<std::pair<std::string, QByteArray>> chunks() {
        std::lock_guard lock(mutex_);
        return chunks_;
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    /// The bytes delivered for `speaker`.
    QByteArray audioOf(const std::string& speaker) {
        QByteArray all;
        // Concatenates in delivery order, so a stream split over several chunks and ticks compares
        // as one byte run.
        for (const auto& [who, chunk] : chunks()) {
            if (who == speaker) {
                all += chunk;
            }
        }
        return all;
    }

  private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, QByteArray>> chunks_;
    std::vector<std::string> lines_;
};

// Member order matters. The home, the temporary folder and TMPDIR exist before the helper script
// and the media. The raw native pointer is set before the media takes ownership of it.
class CompatibleMediaTest : public ::testing::Test {
  public:
    CompatibleMediaTest() {
        // Index 1 is a virtual monitor, 2 a second microphone and 3 the default built-in one. The
        // precondition test moves the default to exercise the physical-microphone check.
        server.sourceList = {
            {1, "speakers.monitor", "Monitor of Speakers", AudioTransport::virtualDevice, kMono48k},
            {2, "usb_mic", "USB Mic", AudioTransport::device, kMono48k},
            {3, "builtin_mic", "Built-in Audio", AudioTransport::device, kMono48k},
        };
        server.defaultIndex = 3;
        // Every start falls back to the helper unless a test clears this refusal or replaces it.
        native->audioFailure = NativeMediaError::denied("麦克风");
        // The callbacks go on the media, not on the fake. NativeDeliveriesEndWithTheirStart shows
        // the native deliveries reach these callbacks through the media.
        media.setOnPCM([this](const QByteArray& audio, const std::string& speaker) {
            deliveries.addChunk(audio, speaker);
        });
        media.setOnStatus([this](const std::string& line) { deliveries.addLine(line); });
    }
    // Stops before the members go, so any helper process and runtime folder are gone before the
    // temporary folder and home are removed.
    ~CompatibleMediaTest() override {
        drive(media.stopAudio());
        clock.advance(1s);  // lets a stopped poller see that it ended
    }

    /// Runs `task` to its end, moving the clock 20 ms for every 5 ms of real time so the helper keeps pace.
    template <class T>
    T drive(QCoro::Task<T> task) {
        // Each polling pass sleeps 5 ms and advances the fake clock 20 ms. A 20 s real budget is
        // about 4000 passes, so the operation gets up to roughly 80 fake seconds.
        EXPECT_TRUE(vexilo::testing::waitUntil([&] { return task.isReady(); }, 20s,
                                               [this] {
                                                   std::this_thread::sleep_for(5ms);
                                                   clock.advance(20ms);
                                               }))
            << "the operation never ended";
        // The task is already ready here, so waitFor only hands over its value.
        return QCoro::waitFor(std::move(task));
    }
    StartResult start(std::optional<std::string> microphone = std::nullopt,
                      std::string remoteApp = "wechat") {
        return drive(media.startAudio(std::move(microphone), std::move(remoteApp)));
    }
    /// Starts with a helper that reports the microphone connected; the run's folder.
    std::filesystem::path startConnected(std::string remoteApp = "wechat") {
        // The scenario must be written before the start, because the script reads it when it is
        // launched.
        helper.setScenario(kConnected);
        const auto started = start(std::nullopt, std::move(remoteApp));
        EXPECT_EQ(describeResult(started), "started");
        // Falls back to a path that does not exist. writeToPipe then throws on it instead of the
        // test dereferencing an empty optional.
        return runtimeFolderIn(temporary.path()).value_or(temporary.path() / "missing");
    }
    /// One poller tick and its deliveries.
    void tick() {
        // Advances one tick. The barrier then waits until whatever that tick queued has run on the
        // delivery queue, so the checks that follow see it.
        clock.advance(20ms);
        media.deliveryQueue().barrier();
    }
    // True while a runtime folder remains in the temporary folder. The tests use it to check that
    // each failure path and each stop removed the folder.
    bool folderLeft() { return runtimeFolderIn(temporary.path()).has_value(); }
    void waitForHelperStart(int starts) {
        // Waits in real time without advancing the clock, so the start's status wait is still at
        // its beginning when the test takes over the clock. The assertion below reports a timeout.
        static_cast<void>(vexilo::testing::waitUntil([&] { return helper.starts() >= starts; }, 10s,
                                                     vexilo::testing::kNoPump));
        ASSERT_EQ(helper.starts(), starts);
    }

    vexilo::testing::IsolatedHome home;
    vexilo::testing::TemporaryFolder temporary;
    // Points TMPDIR at the temporary folder, which is where runtimeFolderIn looks for the media's
    // runtime folder.
    vexilo::testing::ScopedEnvironment temporaryFolder{"TMPDIR", temporary.path().string()};
    FakeHelper helper{home.path()};
    FakeAudioServer server;
    vexilo::platform::FakeClock clock;
    // This raw pointer stays valid only while the media below, which owns the object through the
    // unique_ptr, is alive.
    FakeNativeCapture* native = new FakeNativeCapture;
    // The fake helper is installed at the first candidate, home/.local/bin/lorvane, so the helper
    // search finds it.
    CompatibleMedia media{std::unique_ptr<NativeMediaCapturing>(native),
                          helperCandidates(home.path(), home.path() / "system"), server, clock};
    Deliveries deliveries;
};

}  // namespace

TEST_F(CompatibleMediaTest, OnlyTheMicrophoneRefusalFallsBack) {
    struct Row {
        CaptureError nativeError;
        std::string expected;
    };
    // With the helper program gone, the microphone refusal cannot fall back to it and turns into
    // the combined error instead.
    std::filesystem::remove(helper.program());
    const std::vector<Row> rows = {
        {NativeMediaError::denied("麦克风"),
         "请在系统设置中允许麦克风；当前也未找到原有已授权的 Lorvane 音频助手权限。"},
        {NativeMediaError::denied("摄像头"), "请在系统设置中允许摄像头权限。"},
        {NativeMediaError::unavailable("麦克风"), "麦克风"},
        {NativeMediaError::noPhysicalMicrophone(),
         "未找到可用的物理麦克风，请连接或重新选择；不会采集虚拟麦克风以避免回授。"},
        {NativeMediaError::microphoneSwitchFailed(5), "无法切换麦克风（5）。"},
        {AudioServerError{6, "Connection terminated"}, "Connection terminated"},
    };
    for (const Row& row : rows) {
        native->audioFailure = row.nativeError;
        const auto result = start();
        ASSERT_FALSE(result);
        EXPECT_EQ(describe(result.error()), row.expected);
        // Only the converted microphone refusal names the helper. Every other row must come back
        // as exactly the native error.
        if (row.expected.find("Lorvane") == std::string::npos) {
            EXPECT_EQ(result.error(), row.nativeError) << "passed on unchanged";
        }
    }
    // The failed helper search comes before any folder is made, so no row leaves a folder behind.
    EXPECT_FALSE(folderLeft());
}

TEST_F(CompatibleMediaTest, NativeSuccessAndVideoNeverTouchTheHelper) {
    // A native success ends the start with no helper and no folder.
    native->audioFailure.reset();
    EXPECT_TRUE(start());
    EXPECT_EQ(helper.starts(), 0);
    EXPECT_FALSE(folderLeft());

    native->videoFailure = NativeMediaError::denied("摄像头");
    // The fake video calls finish without the clock, so plain waitFor is enough here.
    const auto video = QCoro::waitFor(media.startVideo("/dev/video3"));
    ASSERT_FALSE(video);
    EXPECT_EQ(video.error(), CaptureError(NativeMediaError::denied("摄像头")));
    EXPECT_EQ(native->lastCamera, "/dev/video3");
    QCoro::waitFor(media.stopVideo());
    EXPECT_EQ(native->videoStops, 1);

    int frames = 0;
    media.setOnFrame([&frames](const PixelBuffer& frame) { frames += frame.width; });
    // A frame 640 pixels wide adds exactly 640. The callback ran during deliverFrame, with no
    // queue in between.
    native->deliverFrame(PixelBuffer{640, 480, 2560, kPixelFormatBGRA, {}});
    EXPECT_EQ(frames, 640) << "frames pass through at once";
}

TEST_F(CompatibleMediaTest, PreconditionsFailBeforeAnyFolderOrHelper) {
    struct Row {
        const char* situation;
        std::function<void(CompatibleMediaTest&)> arrange;
        std::optional<std::string> microphone;
        std::string expected;
    };
    const std::string notPhysical =
        "兼容音频模式需要把系统默认输入设为物理麦克风，不能使用虚拟设备或聚合设备。";
    // The rows cover a monitor at index 1, no readable default, a missing index 9, an explicit
    // non-default microphone and a folder in the helper's place. A folder is not an executable
    // regular file, so it counts as no helper.
    const std::vector<Row> rows = {
        {"default input is a monitor", [](auto& test) { test.server.defaultIndex = 1; }, {}, notPhysical},
        {"default input unreadable", [](auto& test) { test.server.defaultIndex.reset(); }, {}, notPhysical},
        {"default input gone", [](auto& test) { test.server.defaultIndex = 9; }, {}, notPhysical},
        {"another microphone chosen", [](auto&) {}, "usb_mic",
         "兼容音频助手只能使用系统默认麦克风，请选择“系统默认”或先在系统声音设置中切换输入。"},
        {"helper is a folder",
         [](auto& test) {
             std::filesystem::remove(test.helper.program());
             std::filesystem::create_directory(test.helper.program());
         },
         {},
         "请在系统设置中允许麦克风；当前也未找到原有已授权的 Lorvane 音频助手权限。"},
    };
    for (const Row& row : rows) {
        // The row lambdas take the fixture by reference, so they can change the server or the
        // helper.
        CompatibleMediaTest& test = *this;
        // Resets the default each row, since earlier rows moved it. The helper row comes last
        // because it destroys the script for every later row.
        server.defaultIndex = 3;
        row.arrange(test);
        EXPECT_EQ(describeResult(start(row.microphone)), row.expected) << row.situation;
        EXPECT_FALSE(folderLeft()) << row.situation;
        EXPECT_EQ(helper.starts(), 0) << row.situation;
    }
}

TEST_F(CompatibleMediaTest, StartsTheHelperWithItsArgumentsForTheDefaultMicrophone) {
    struct Row {
        std::optional<std::string> microphone;
        std::string remoteApp;
        std::vector<std::string> bundle;
    };
    // std::nullopt and "" both mean the default source, and "builtin_mic" names the default
    // explicitly. "none" and the differently cased "WeChat" get no bundle arguments.
    const std::vector<Row> rows = {
        {std::nullopt, "wechat", {"--remote-bundle", "com.tencent.xinWeChat"}},
        {"", "whatsapp", {"--remote-bundle", "net.whatsapp.WhatsApp"}},
        {"builtin_mic", "none", {}},
        {std::nullopt, "WeChat", {}},
    };
    helper.setScenario(kConnected);
    for (const Row& row : rows) {
        const auto started = start(row.microphone, row.remoteApp);
        ASSERT_EQ(describeResult(started), "started") << row.remoteApp;
        const auto folder = runtimeFolderIn(temporary.path());
        ASSERT_TRUE(folder);
        // The arguments are always --runtime with the folder, then --capture, then any bundle
        // pair.
        std::vector<std::string> expected{"--runtime", folder->string(), "--capture"};
        expected.insert(expected.end(), row.bundle.begin(), row.bundle.end());
        EXPECT_EQ(helper.lastArguments(), expected);
        EXPECT_EQ(vexilo::testing::modeOf(*folder), 0700u);
        for (const char* pipe : {"local.pcm", "remote.pcm"}) {
            struct stat facts {};
            ASSERT_EQ(::stat((*folder / pipe).c_str(), &facts), 0) << pipe;
            EXPECT_TRUE(S_ISFIFO(facts.st_mode)) << pipe;
            EXPECT_EQ(facts.st_mode & 0777, 0600u) << pipe;
        }
        const QString name = QString::fromStdString(folder->filename().string());
        ASSERT_TRUE(name.startsWith("Vexilo-Audio-"));
        // The prefix "Vexilo-Audio-" is 13 characters. The rest must be 36 uppercase characters,
        // the length of a hyphenated UUID.
        const QString uuid = name.mid(13);
        EXPECT_EQ(uuid.size(), 36);
        EXPECT_EQ(uuid.toUpper(), uuid);
        media.deliveryQueue().barrier();
        EXPECT_THAT(deliveries.lines(), ::testing::Contains(kModeLine));
        // Stops each row so that the next row finds only its own folder, since runtimeFolderIn
        // returns the first match.
        drive(media.stopAudio());
        EXPECT_FALSE(folderLeft());
    }
}

TEST_F(CompatibleMediaTest, OddBytesAreCarriedPerPipeAndChunksTaggedByPipe) {
    const auto folder = startConnected();
    // Each pipe delivers an even number of bytes and carries an odd last byte over to its next
    // read. 3199 bytes give 3198 now, leaving 'a'. That 'a' plus "bcd" gives "abcd". The lone "r"
    // waits for "s" to give "rs".
    writeToPipe(folder / "local.pcm", std::string(3199, 'a'));
    writeToPipe(folder / "remote.pcm", "r");
    tick();
    writeToPipe(folder / "local.pcm", "bcd");
    tick();
    writeToPipe(folder / "remote.pcm", "s");
    tick();
    std::vector<std::pair<std::string, QByteArray>> expected = {
        {"local", QByteArray(3198, 'a')}, {"local", "abcd"}, {"remote", "rs"}};
    EXPECT_EQ(deliveries.chunks(), expected);
}

TEST_F(CompatibleMediaTest, ABurstLargerThanOneTickIsReadOverTheNextTicks) {
    const auto folder = startConnected();
    // A first empty tick, so the burst lands on a poller that is already reading.
    tick();
    const std::string burst(40000, 'x');
    writeToPipe(folder / "local.pcm", burst);
    writeToPipe(folder / "remote.pcm", burst);
    tick();
    // One tick reads at most 8 chunks of 3200 bytes per pipe, 25600 of the 40000. The next tick
    // reads the remaining 14400.
    EXPECT_EQ(deliveries.audioOf("local").size(), 8 * 3200);
    EXPECT_EQ(deliveries.audioOf("remote").size(), 8 * 3200);
    tick();
    EXPECT_EQ(deliveries.audioOf("local").size(), 40000);
    EXPECT_EQ(deliveries.audioOf("remote").size(), 40000);
    for (const auto& [speaker, chunk] : deliveries.chunks()) {
        EXPECT_LE(chunk.size(), 3200);
    }
}

TEST_F(CompatibleMediaTest, StatusLinesAreNewTextsPerPipeShownSafely) {
    const auto folder = startConnected();
    tick();
    // Each write is atomic, so the poller never sees a half-written status, and every write is
    // followed by one tick.
    auto put = [&](const char* file, const std::string& text) {
        ASSERT_TRUE(vexilo::platform::writePrivateFileAtomically(folder / file, text));
        tick();
    };
    put("remote.status", "微信通话音频已连接");
    put("remote.status", "微信通话音频已连接");
    put("local.status", "麦克风已连接");
    put("local.status", "采样\t中\x1b[31m\n第二行");
    put("remote.status", std::string(600, 'z'));
    auto lines = deliveries.lines();
    // The mode line and the poller's first local line arrive in either order.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 2),
                ::testing::UnorderedElementsAre(kModeLine, "兼容音频 · 本地：麦克风已连接"));
    lines.erase(lines.begin(), lines.begin() + 2);
    // The repeated remote text is shown once. The local text equal to the helper's first one is
    // not shown again. A tab becomes a space, ESC is dropped while "[31m" stays, the newline
    // stays, and 600 characters are cut to 500.
    const std::vector<std::string> expected = {
        "兼容音频 · 对方：微信通话音频已连接",
        "兼容音频 · 本地：采样 中 [31m\n第二行",
        "兼容音频 · 对方：" + std::string(500, 'z'),
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(CompatibleMediaTest, AnyOtherFirstStatusFailsTheStartAtOnce) {
    // Neither a waiting message nor an empty status counts as connected. Each fails with the
    // helper prefix followed by that text.
    for (const std::string status : {"正在等待麦克风授权", ""}) {
        helper.setScenario("local_status='" + status + "'");
        const auto result = start();
        EXPECT_EQ(describeResult(result), "原有音频助手：" + status);
        // Even a failed start asks the helper to go through the stop file and removes its folder.
        EXPECT_TRUE(helper.leftOnStopFile());
        EXPECT_FALSE(vexilo::testing::processExists(helper.lastProcess()));
        EXPECT_FALSE(folderLeft());
    }
}

TEST_F(CompatibleMediaTest, NoStatusWithinOneHundredFiftyWaitsFails) {
    helper.setScenario("");
    auto pending = media.startAudio(std::nullopt, "wechat");
    // Waits until the helper is running, so every advance below falls inside the start's status
    // wait.
    waitForHelperStart(1);
    // 149 advances of 100 ms make 14.9 s, still short of the limit. The 150th advance, below,
    // reaches 15 s and ends the start.
    for (int wait = 1; wait < 150; ++wait) {
        clock.advance(100ms);
    }
    EXPECT_FALSE(pending.isReady());
    clock.advance(100ms);
    EXPECT_EQ(describeResult(drive(std::move(pending))), "原有音频助手未能在十五秒内连接麦克风。");
    EXPECT_FALSE(folderLeft());
}

TEST_F(CompatibleMediaTest, AHelperExitingDuringTheWaitFailsTheStart) {
    helper.setScenario("");
    auto pending = media.startAudio(std::nullopt, "wechat");
    waitForHelperStart(1);
    // The quit file makes the script exit by itself while the start still waits for a status.
    helper.quit();
    EXPECT_EQ(describeResult(drive(std::move(pending))), "兼容音频助手已退出，请停止同译后重新开始。");
    EXPECT_FALSE(folderLeft());
}

TEST_F(CompatibleMediaTest, StopDuringTheWaitEndsTheStartQuietly) {
    helper.setScenario("");
    auto pending = media.startAudio(std::nullopt, "wechat");
    waitForHelperStart(1);
    // A stop that overtakes the wait ends the start as a success. It sends no status lines and
    // leaves nothing running.
    drive(media.stopAudio());
    EXPECT_EQ(describeResult(drive(std::move(pending))), "started");
    media.deliveryQueue().barrier();
    EXPECT_TRUE(deliveries.lines().empty());
    EXPECT_TRUE(helper.leftOnStopFile());
    EXPECT_FALSE(folderLeft());
}

TEST_F(CompatibleMediaTest, ANewStartEndsTheHelperOfTheStartItOvertook) {
    helper.setScenario("");
    auto first = media.startAudio(std::nullopt, "wechat");
    waitForHelperStart(1);
    const pid_t firstHelper = helper.lastProcess();
    // Recorded before the second start, which creates a second folder that runtimeFolderIn could
    // return instead.
    const auto firstFolder = runtimeFolderIn(temporary.path());
    helper.setScenario(kConnected);
    // The second start ends the first helper, removes its folder and completes the first pending
    // start as started, while its own helper keeps running.
    EXPECT_EQ(describeResult(start()), "started");
    EXPECT_EQ(describeResult(drive(std::move(first))), "started");
    EXPECT_FALSE(vexilo::testing::processExists(firstHelper));
    EXPECT_FALSE(std::filesystem::exists(*firstFolder));
    EXPECT_TRUE(vexilo::testing::processExists(helper.lastProcess()));
}

TEST_F(CompatibleMediaTest, HelperExitIsReportedOnceAndNoAudioFollows) {
    const auto folder = startConnected();
    helper.quit();
    // Ticks until the exit line arrives as the third line.
    vexilo::testing::waitUntil([&] { return deliveries.lines().size() >= 3; }, 2s,
                               [this] {
                                   std::this_thread::sleep_for(5ms);
                                   tick();
                               });
    // writeToPipe succeeds only while a reader holds the pipe open, so the media still holds it
    // after the helper exited. Yet these bytes are never delivered.
    writeToPipe(folder / "local.pcm", "late");
    tick();
    tick();
    // The mode line and the poller's first line come in either order; the exit line once, last.
    EXPECT_THAT(deliveries.lines(),
                ::testing::UnorderedElementsAre(kModeLine, "兼容音频 · 本地：麦克风已连接",
                                                "兼容音频助手已退出，请停止同译后重新开始。"));
    EXPECT_EQ(deliveries.lines().back(), "兼容音频助手已退出，请停止同译后重新开始。");
    EXPECT_TRUE(deliveries.chunks().empty());
    // The folder outlives the exit and is removed only by the stop.
    EXPECT_TRUE(std::filesystem::exists(folder)) << "kept until the stop";
    drive(media.stopAudio());
    EXPECT_FALSE(folderLeft());
}

TEST_F(CompatibleMediaTest, StopAsksTheHelperThroughTheStopFile) {
    const auto folder = startConnected();
    const pid_t process = helper.lastProcess();
    // The stop creates stop-audio in the runtime folder. The script answers by writing its process
    // id to stopped-by-file, which leftOnStopFile compares with the last start.
    drive(media.stopAudio());
    EXPECT_TRUE(helper.leftOnStopFile());
    EXPECT_FALSE(vexilo::testing::processExists(process));
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(CompatibleMediaTest, AHelperIgnoringStopAndTerminateIsKilled) {
    // The script traps TERM to nothing and skips the stop-file check, so only a kill ends it. For
    // the same reason it never writes stopped-by-file.
    helper.setScenario(std::string(kConnected) + "\nignore_stop=1\nignore_term=1");
    ASSERT_TRUE(start());
    const pid_t process = helper.lastProcess();
    auto stopping = media.stopAudio();
    clock.advance(1500ms);
    EXPECT_TRUE(vexilo::testing::processExists(process)) << "asked to terminate, given a second";
    drive(std::move(stopping));
    EXPECT_FALSE(helper.leftOnStopFile());
    EXPECT_FALSE(vexilo::testing::processExists(process));
    EXPECT_FALSE(folderLeft());
}

TEST_F(CompatibleMediaTest, NativeDeliveriesEndWithTheirStart) {
    native->audioFailure.reset();
    ASSERT_TRUE(start());
    // These deliveries made before the stop reach the session. The ones after it, below, are
    // dropped.
    native->deliverPCM("ab", "local");
    native->deliverStatus("未找到微信");
    media.deliveryQueue().barrier();
    drive(media.stopAudio());
    native->deliverPCM("cd", "local");
    native->deliverStatus("late");
    media.deliveryQueue().barrier();
    const std::vector<std::pair<std::string, QByteArray>> chunks = {{"local", "ab"}};
    EXPECT_EQ(deliveries.chunks(), chunks);
    EXPECT_EQ(deliveries.lines(), std::vector<std::string>{"未找到微信"});
}

TEST_F(CompatibleMediaTest, AHelperThatCannotRunFailsWithTheLaunchError) {
    std::filesystem::remove(helper.program());
    {
        // The script names an interpreter that does not exist, so launching it fails with ENOENT.
        std::ofstream script(helper.program());
        script << "#!/nonexistent/interpreter\n";
    }
    std::filesystem::permissions(helper.program(), std::filesystem::perms(0755));
    const auto result = start();
    ASSERT_FALSE(result);
    // The error is the launch step with the launch errno, and its text is the system's text for
    // that errno.
    EXPECT_EQ(result.error(), CaptureError(CompatibleAudioError{CompatibleAudioError::Step::launch, ENOENT}));
    EXPECT_EQ(describe(result.error()), vexilo::platform::errorText(ENOENT));
    EXPECT_FALSE(folderLeft());
}

TEST(CompatibleMediaCancellation, ANativeStartEndingAfterAStopIsCancelled) {
    FakeAudioServer server;
    server.sourceList = {{3, "builtin_mic", "Built-in Audio", AudioTransport::device, kMono48k}};
    vexilo::platform::FakeMediaPermissions permissions;
    // The permission request stays pending, so the real native start is suspended until settle is
    // called.
    permissions.answer = vexilo::platform::FakeMediaPermissions::Answer::wait;
    vexilo::platform::FakeClock clock;
    CompatibleMedia media(std::make_unique<NativeMedia>(server, permissions), {}, server, clock);
    auto pending = media.startAudio(std::nullopt, "none");
    ASSERT_TRUE(permissions.waiting());
    // Stops while the native start still waits. Granting permission afterwards must not leave a
    // stream running; the start ends cancelled instead.
    QCoro::waitFor(media.stopAudio());
    permissions.settle(true);
    const auto result = QCoro::waitFor(std::move(pending));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), CaptureError(CompatibleAudioError::cancelled()));
    EXPECT_EQ(describe(result.error()), "操作已取消。");
    EXPECT_EQ(server.runningStreams(), 0);
}

int main(int argc, char** argv) {
    // Created before any test, so the Qt-based tasks and waits have an application object.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
