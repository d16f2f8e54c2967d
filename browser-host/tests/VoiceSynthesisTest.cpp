/// \file
/// Synthesis and download in process: the fake application clones and synthesises, the pieces come from a
/// TLS storage server behind a CONNECT proxy of the test, and the result lands in the voice folder.
#include <fcntl.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QNetworkProxy>
#include <QString>

#include "VoiceRoadFixture.h"
#include "VoiceStorageServer.h"
#include "WaveBuilder.h"
#include "browser-host/VoiceFiles.h"
#include "browser-host/VoiceSynthesis.h"
#include "common/Graphemes.h"
#include "common/WaveAudio.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::browserhost {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::answered;
using testing::canonicalWave;
using testing::drive;
using testing::storageUrl;
using testing::StoredAnswer;

using Synthesis = Expected<std::filesystem::path, HostFailure>;
using Download = Expected<QByteArray, HostFailure>;

class VoiceSynthesisTest : public testing::VoiceRoadFixture {
  protected:
    VoiceSynthesisTest() {
        // Every bridge request is answered by application(). The storage server serves whatever
        // the pieces map holds for the exact path, and a path not in the map gets a 404.
        answerWith([this](const json& request) { return application(request); });
        storage.answer([this](const std::string& path) {
            const auto piece = pieces.find(path);
            return piece != pieces.end() ? piece->second : StoredAnswer::status(404);
        });
    }

    // The base options get the storage server's proxied session and the test host pattern, so
    // downloads pass through the test's CONNECT proxy and its URLs are trusted.
    BrowserTranslationProvider synthesizer() {
        auto configured = options();
        configured.session = session;
        configured.voiceStorage = testing::testStorageHosts();
        return BrowserTranslationProvider(std::move(configured));
    }
    Synthesis synthesize(const std::string& text) {
        auto translator = synthesizer();
        return drive(synthesizeDesktopVoice(translator, text, "en", "RIFF-sample"), clock, 500ms);
    }
    Download download(const std::string& path, qint64 limit = kMaximumPieceBytes) {
        // The download builds its URL through the same trust check that synthesis uses, so any
        // path given here must produce a host that passes it.
        auto url = trustedVoiceURL(storageUrl(path), testing::testStorageHosts());
        EXPECT_TRUE(url);
        return drive(boundedVoiceResponse(*session, *url, limit), clock);
    }

    /// Clones, and answers the n-th "SpeechSynthesizer" with the URL of "/piece-n.wav".
    json application(const json& request) {
        const std::string action = request["action"];
        if (action == "SpeechSynthesizer") {
            // Pieces are numbered from 1 across the whole provider run. Tests that synthesise
            // twice reset synthesized to 0, so the second run fetches "/piece-1" again.
            const int number = ++synthesized;
            return answered({{"output", {{"audio", {{"url", urlOf(number)}}}}}});
        }
        if (action == "status") {
            // The account_id matches options().platformAccount. The 64-character scope comes back
            // in the overlay reply and in the account's journal path.
            return answered({{"account_id", "u1"}, {"scope", std::string(64, 'e')}});
        }
        if (action == "recognize") {
            return answered({{"choices", {{{"message", {{"content", "早上好"}}}}}}});
        }
        if (action == "translate") {
            return answered({{"text", "good morning"}});
        }
        // Every other action is treated as a customization step. value() yields an empty step when
        // "action" is missing, and unknown steps, delete_voice among them, get an empty output.
        const std::string step = request["payload"]["input"].value("action", "");
        if (step == "create_voice") {
            return answered({{"output", {{"voice_id", "vxvoice-9"}}}});
        }
        if (step == "query_voice") {
            return answered({{"output", {{"status", "OK"}}}});
        }
        return answered({{"output", json::object()}});
    }
    // Tests may replace urlOf to hand out another URL, as AnUntrustedURLIsNeverFetched does.
    std::function<std::string(int)> urlOf = [](int number) {
        return storageUrl("/piece-" + std::to_string(number) + ".wav?Signature=x");
    };
    // The key must equal urlOf's path and query exactly, because the storage server looks up the
    // full path including "?Signature=x".
    void serveAt(int number, StoredAnswer answer) {
        pieces["/piece-" + std::to_string(number) + ".wav?Signature=x"] = std::move(answer);
    }
    /// Texts of the synthesis requests, in order.
    std::vector<std::string> spokenPieces() {
        std::vector<std::string> texts;
        for (const auto& request : bridgeRequests("SpeechSynthesizer")) {
            texts.push_back(request["payload"]["input"]["text"]);
        }
        return texts;
    }
    bool cloneDeleted() {
        const auto steps = customizations();
        // Both conditions are needed: the last customization step is delete_voice, and the journal
        // folder holds no file. A journal folder that was never created counts as empty.
        return !steps.empty() && steps.back() == "delete_voice" && filesIn(journalFolder()).empty();
    }

    testing::VoiceStorageServer storage;
    std::shared_ptr<QNetworkAccessManager> session = storage.session();
    std::map<std::string, StoredAnswer> pieces;
    int synthesized = 0;  // read on the application's thread while a synthesis runs, by the test after
};

/// `count` user-perceived characters, some of several code points.
std::string characters(std::size_t count) {
    // The four kinds cycle, so the text length in bytes differs from the count. The thumbs-up with
    // a skin-tone modifier is two code points that form one grapheme.
    const char* kinds[] = {"a", "文", "👍🏽", "é"};
    std::string text;
    for (std::size_t index = 0; index < count; ++index) {
        text += kinds[index % 4];
    }
    return text;
}

std::string pieceFile(const std::string& samples, std::uint32_t rate = 24'000, std::uint32_t channels = 1) {
    return testing::WaveBuilder().fmt({.channels = channels, .rate = rate}).data(samples).file();
}

std::size_t graphemes(const std::string& text) {
    std::size_t count = 0;
    // The callback returns ++count > 0, which is true for every grapheme, so each one is counted.
    common::forEachGrapheme(text, [&](std::string_view) { return ++count > 0; });
    return count;
}

TEST_F(VoiceSynthesisTest, SpeaksInPiecesOfFiveHundredCharactersIntoOneFile) {
    const std::string first = testing::sampleBytes(4'800);
    const std::string second(2'400, '\x11');
    const std::string third(1'200, '\x22');
    serveAt(1, StoredAnswer::ok(pieceFile(first)));
    serveAt(2, StoredAnswer::unsized(pieceFile(second)));
    std::string streaming = pieceFile(third);
    // This overwrites the four bytes at offsets 4 and 40, which in a canonical 44-byte wave hold
    // the RIFF size and the data size. The expected output below still holds all of third, so
    // those header fields must not decide how much data is taken.
    streaming.replace(4, 4, "\xBF\xFF\xFF\x7F").replace(40, 4, "\x9B\xFF\xFF\x7F");
    serveAt(3, StoredAnswer::ok(streaming));

    // Here 1,201 characters split into pieces of 500, 500 and 201, so three synthesis requests and
    // three downloads follow.
    const std::string text = characters(1'201);
    const Synthesis file = synthesize(text);
    ASSERT_TRUE(file) << safeMessage(file.error());

    const auto spoken = spokenPieces();
    ASSERT_EQ(spoken.size(), 3U);
    EXPECT_EQ(graphemes(spoken[0]), 500U);
    EXPECT_EQ(graphemes(spoken[1]), 500U);
    EXPECT_EQ(graphemes(spoken[2]), 201U);
    // Concatenating the pieces gives back the text, so the split drops nothing and never cuts
    // inside a grapheme.
    EXPECT_EQ(spoken[0] + spoken[1] + spoken[2], text);
    // The voice is the voice_id that create_voice returned, so enrollment finished before the
    // first piece was spoken.
    EXPECT_EQ(
        bridgeRequests("SpeechSynthesizer")[0]["payload"],
        (json{{"model", "qwen-audio-3.1-tts-flash"},
              {"input",
               {{"text", spoken[0]}, {"voice", "vxvoice-9"}, {"format", "wav"}, {"sample_rate", 24000}}}}));
    // Each piece opens its own CONNECT, and every one names the storage host at port 443, which
    // shows the URL kept its host and default port.
    EXPECT_EQ(storage.tunnels(), std::vector<std::string>(3, std::string(testing::kStorageHost) + ":443"));

    EXPECT_EQ(file->parent_path(), voiceFolder());
    EXPECT_EQ(file->extension(), ".wav");
    EXPECT_TRUE(isUuidText(file->stem().string()));
    EXPECT_EQ(vexilo::testing::modeOf(*file), 0600U);
    EXPECT_EQ(vexilo::testing::modeOf(voiceFolder()), 0700U);
    // The output is a single wave with the samples of all three pieces, in order, at 24 kHz mono.
    EXPECT_EQ(platform::readWholeFile(*file).value(), common::wave(first + second + third, 24'000, 1));
    EXPECT_TRUE(cloneDeleted());
}

TEST_F(VoiceSynthesisTest, APieceOfAnotherFormatFailsAndTheCloneIsStillDeleted) {
    // Here 501 characters give two pieces, and the second piece's 16 kHz rate differs from the
    // first.
    serveAt(1, StoredAnswer::ok(canonicalWave(4, 24'000)));
    serveAt(2, StoredAnswer::ok(canonicalWave(4, 16'000)));
    const Synthesis file = synthesize(characters(501));
    ASSERT_FALSE(file);
    EXPECT_EQ(safeMessage(file.error()), "翻译服务返回了无法识别的结果。");
    EXPECT_TRUE(cloneDeleted());
    EXPECT_TRUE(filesIn(voiceFolder()).empty()) << "a failed synthesis leaves no file";
}

TEST_F(VoiceSynthesisTest, RefusesTextsItCannotSpeakBeforeEnrolling) {
    // An empty text and one of 12,001 characters get the same refusal.
    for (const std::string& text : {std::string(), characters(12'001)}) {
        const Synthesis file = synthesize(text);
        ASSERT_FALSE(file);
        EXPECT_EQ(safeMessage(file.error()), "译文过长，请缩短录音。");
    }
    // No customization request was made, so the refusal comes before any clone is enrolled.
    EXPECT_TRUE(customizations().empty());
}

TEST_F(VoiceSynthesisTest, TrustsOnlyResultStorageURLs) {
    const auto hosts = testing::testStorageHosts();
    // Each pair is an input and its expected normalised URL, with an empty string meaning refused.
    // Accepted URLs come back with the scheme and host lower-cased. An explicit port, user info, a
    // scheme other than http or https, labels before or after the pattern, an empty or missing
    // variable part, an underscore, or a wrong separator or label are all refused.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"HTTP://vexilo-voice-a.zone-1.storage.test/x.wav?s=1",
         "https://vexilo-voice-a.zone-1.storage.test/x.wav?s=1"},
        {"https://VEXILO-VOICE-B2.ZONE-CN-9.STORAGE.TEST/x",
         "https://vexilo-voice-b2.zone-cn-9.storage.test/x"},
        {"https://vexilo-voice-a.zone-1.storage.test:443/x", ""},
        {"https://user@vexilo-voice-a.zone-1.storage.test/x", ""},
        {"https://user:pw@vexilo-voice-a.zone-1.storage.test/x", ""},
        {"ftp://vexilo-voice-a.zone-1.storage.test/x", ""},
        {"https://evil.vexilo-voice-a.zone-1.storage.test/x", ""},
        {"https://vexilo-voice-a.zone-1.storage.test.evil/x", ""},
        {"https://vexilo-voice.zone-1.storage.test/x", ""},
        {"https://vexilo-voice-a.zone-.storage.test/x", ""},
        {"https://vexilo-voice_a.zone-1.storage.test/x", ""},
        {"https://vexilo-voice-a.zone-1.storageXtest/x", ""},
        {"https://vexilo-voice-a.region-1.storage.test/x", ""},
        {"https:///x", ""},
        {"not a url", ""},
        {"", ""},
    };
    for (const auto& [text, trusted] : cases) {
        const auto url = trustedVoiceURL(text, hosts);
        EXPECT_EQ(url ? url->toString().toStdString() : std::string(), trusted) << text;
    }
}

TEST_F(VoiceSynthesisTest, AnUntrustedURLIsNeverFetched) {
    // The URL is refused for its explicit port alone, so no tunnel is opened, and the clone is
    // still deleted.
    urlOf = [](int) { return std::string("https://vexilo-voice-a.zone-1.storage.test:8443/x.wav"); };
    const Synthesis file = synthesize("hello");
    ASSERT_FALSE(file);
    EXPECT_EQ(safeMessage(file.error()), "语音合成未返回有效音频。");
    EXPECT_TRUE(storage.tunnels().empty());
    EXPECT_TRUE(cloneDeleted());
}

TEST_F(VoiceSynthesisTest, FollowsNoRedirect) {
    // The redirect target exists and would succeed, so the failure shows that the 302 itself is
    // reported and not followed.
    serveAt(1, StoredAnswer::status(302, "\r\nLocation: " + storageUrl("/elsewhere.wav")));
    pieces["/elsewhere.wav"] = StoredAnswer::ok(canonicalWave(4, 24'000));
    const Synthesis file = synthesize("hello");
    ASSERT_FALSE(file);
    EXPECT_EQ(safeMessage(file.error()), "翻译服务暂时不可用（HTTP 302）。");
    // Only the first path was requested, so the redirect target was never fetched.
    EXPECT_EQ(storage.paths(), std::vector<std::string>{"/piece-1.wav?Signature=x"});
    EXPECT_TRUE(cloneDeleted());
}

TEST_F(VoiceSynthesisTest, ShowsTheStatusTextsOfAFailedDownload) {
    const std::vector<std::pair<int, std::string>> cases{
        {401, "平台模型或语音文件授权失败，请稍后重试或联系管理员（401）。"},
        {404, "平台服务暂未提供所需模型（voice_unavailable），请联系管理员检查服务配置。"},
        {429, "翻译服务繁忙或额度不足，请稍后重试。"},
    };
    for (const auto& [status, text] : cases) {
        // The same path is reassigned each round, so each download sees only its own status.
        pieces["/x.wav"] = StoredAnswer::status(status);
        const Download body = download("/x.wav");
        ASSERT_FALSE(body);
        EXPECT_EQ(safeMessage(body.error()), text);
    }
}

TEST_F(VoiceSynthesisTest, KeepsEachDownloadWithinItsLimit) {
    // A body exactly at the limit passes.
    pieces["/exact.wav"] = StoredAnswer::ok(std::string(static_cast<std::size_t>(kMaximumPieceBytes), 'w'));
    pieces["/over.wav"] = StoredAnswer::unsized(std::string(4'097, 'w'));
    // This head announces a length but sends no body and keeps the connection open. The download
    // has to fail from the announced length alone, since waiting for data would never end.
    pieces["/announced.wav"] = {"HTTP/1.1 200 OK\r\nContent-Length: 16777217", "", false};

    const Download exact = download("/exact.wav");
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(), kMaximumPieceBytes);
    // Counted as it arrives, with no length announced: one byte over a smaller limit is enough to show it.
    const Download over = download("/over.wav", 4'096);
    ASSERT_FALSE(over);
    EXPECT_EQ(safeMessage(over.error()), "翻译服务返回了无法识别的结果。");
    // The body never comes: only the announced length can end this download.
    const Download announced = download("/announced.wav");
    ASSERT_FALSE(announced);
    EXPECT_EQ(safeMessage(announced.error()), "翻译服务返回了无法识别的结果。");

    // Only the last request's headers (the announced download's) are checked. Any header outside
    // this short list, such as a cookie or authorization, fails the test. An empty line is
    // allowed.
    for (const auto& header : storage.lastHeaders()) {
        const std::string name =
            QString::fromStdString(header.substr(0, header.find(':'))).toLower().toStdString();
        EXPECT_TRUE(name == "host" || name == "connection" || name == "accept-encoding" ||
                    name == "accept-language" || name == "user-agent" || name.empty())
            << header;
    }
}

TEST_F(VoiceSynthesisTest, AnUnreachableStorageIsANetworkFailure) {
    auto unreachable = std::make_shared<QNetworkAccessManager>();
    // The proxy points at loopback port 1, where the test expects nothing to listen, so the
    // connection is refused before any TLS begins.
    unreachable->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", 1));
    auto url = trustedVoiceURL(storageUrl("/x.wav"), testing::testStorageHosts());
    const Download body = drive(boundedVoiceResponse(*unreachable, *url, 10), clock);
    ASSERT_FALSE(body);
    EXPECT_EQ(safeMessage(body.error()), "无法连接翻译服务，请检查网络后重试。");
}

TEST_F(VoiceSynthesisTest, CapsTheGeneratedFileAtTheOverlaysLimit) {
    // 48 kHz stereo allows 34,560,000 bytes in three minutes, so the file cap decides.
    const std::size_t firstBytes = 15'999'952;
    // The second run totals 44 header bytes, plus 15,999,952, plus 4, which is exactly 16,000,000.
    // This first run has 8 bytes in the second piece instead, giving 16,000,004, which is over the
    // cap.
    serveAt(1, StoredAnswer::ok(canonicalWave(firstBytes, 48'000, 2)));
    serveAt(2, StoredAnswer::ok(canonicalWave(8, 48'000, 2)));
    const Synthesis over = synthesize(characters(501));
    ASSERT_FALSE(over);
    EXPECT_EQ(safeMessage(over.error()), "生成语音超过 3 分钟，请缩短录音。");
    EXPECT_TRUE(filesIn(voiceFolder()).empty());

    // The reset makes the next run fetch "/piece-1" again, which still serves the large first
    // piece, and only the second piece shrinks.
    synthesized = 0;
    serveAt(2, StoredAnswer::ok(canonicalWave(4, 48'000, 2)));
    const Synthesis exact = synthesize(characters(501));
    ASSERT_TRUE(exact) << safeMessage(exact.error());
    EXPECT_EQ(std::filesystem::file_size(*exact), 16'000'000U);
}

TEST_F(VoiceSynthesisTest, AllowsThreeMinutesOfSpeechAndNoMore) {
    // At 8 kHz mono three minutes are 2,880,000 bytes, well under the file cap.
    serveAt(1, StoredAnswer::ok(canonicalWave(2'880'000, 8'000)));
    serveAt(2, StoredAnswer::ok(canonicalWave(2, 8'000)));
    ASSERT_TRUE(synthesize(characters(500)));
    // The numbering is reset so that the two-piece run starts from "/piece-1" again.
    synthesized = 0;
    const Synthesis over = synthesize(characters(501));
    ASSERT_FALSE(over);
    EXPECT_EQ(safeMessage(over.error()), "生成语音超过 3 分钟，请缩短录音。");
}

TEST_F(VoiceSynthesisTest, SweepsOnlyOldResultsOfItsOwn) {
    std::filesystem::create_directories(voiceFolder());
    // Both access and modification times are set to the fake clock minus age. The clock starts at
    // the real time, so these file times compare with it, and the link flag keeps them from
    // following a symbolic link.
    const auto aged = [&](const std::string& name, std::chrono::hours age) {
        const auto file = voiceFolder() / name;
        EXPECT_TRUE(platform::writePrivateFileAtomically(file, "old"));
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>((clock.now() - age).time_since_epoch()).count();
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
        return file;
    };
    // Old UUID-named .wav files are removed whether the UUID is written in upper or lower case.
    const auto removed = aged("0F8FAD5B-D9CB-469F-A165-70867728950E.wav", 25h);
    const auto lowerCase = aged("7c9e6679-7425-40de-944b-e07fc1f90ae7.wav", 25h);
    // Each kept file differs from the removed ones in one way only: a name that is not a UUID, a
    // .txt extension, or an age of 23 hours instead of 25.
    const std::vector<std::filesystem::path> kept{
        aged("recording.wav", 25h),
        aged("1A2B3C4D-0000-4000-8000-000000000000.txt", 25h),
        aged("2A2B3C4D-0000-4000-8000-000000000000.wav", 23h),
    };
    // A symbolic link and a directory with UUID .wav names must survive the sweep, and so must the
    // link's target.
    std::filesystem::create_symlink(kept[0], voiceFolder() / "3A2B3C4D-0000-4000-8000-000000000000.wav");
    std::filesystem::create_directory(voiceFolder() / "4A2B3C4D-0000-4000-8000-000000000000.wav");

    serveAt(1, StoredAnswer::ok(canonicalWave(4, 24'000)));
    const Synthesis file = synthesize("hello");
    ASSERT_TRUE(file);
    EXPECT_FALSE(std::filesystem::exists(removed));
    EXPECT_FALSE(std::filesystem::exists(lowerCase));
    for (const auto& path : kept) {
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(voiceFolder() / "3A2B3C4D-0000-4000-8000-000000000000.wav"));
    EXPECT_TRUE(std::filesystem::is_directory(voiceFolder() / "4A2B3C4D-0000-4000-8000-000000000000.wav"));
}

TEST_F(VoiceSynthesisTest, AVoiceFolderThatIsASymbolicLinkFailsAfterTheDownloads) {
    const auto elsewhere = home.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_symlink(elsewhere, voiceFolder());
    serveAt(1, StoredAnswer::ok(canonicalWave(4, 24'000)));
    const Synthesis file = synthesize("hello");
    ASSERT_FALSE(file);
    EXPECT_EQ(safeMessage(file.error()), "翻译服务返回了无法识别的结果。");
    // The piece was downloaded, so the symbolic link is only refused when the file is written, and
    // nothing lands in the link's target.
    EXPECT_EQ(storage.paths().size(), 1U);
    EXPECT_TRUE(cloneDeleted());
    EXPECT_TRUE(filesIn(elsewhere).empty());
}

TEST_F(VoiceSynthesisTest, AnOverlayVoiceRequestWritesItsFileIntoTheOneGlobalFolder) {
    serveAt(1, StoredAnswer::ok(canonicalWave(4'800, 24'000)));
    // These options set no voice directory and no account, so they rely on what default Options
    // already hold.
    BrowserTranslationProvider::Options wide;
    wide.platform = std::make_shared<account::PlatformBridgeClient>();
    wide.allowDesktopOverlay = true;
    wide.session = session;
    wide.voiceStorage = testing::testStorageHosts();
    wide.clock = &clock;
    const auto globalFolder = home.dataHome() / "Vexilo" / "WhatsAppVoice" / "Generated";
    // The default voice directory is the one global folder under the isolated home's data folder.
    ASSERT_EQ(wide.voiceDirectory, globalFolder);
    BrowserTranslationProvider processWide(wide);

    const std::string recording = testing::sampleBytes(400'000);
    const std::string audio = common::wave(recording, 16'000, 1);
    const json request{{"requestId", "v1"},
                       {"type", "voiceDesktop"},
                       {"targetLanguage", "en"},
                       {"audioBase64", QByteArray::fromStdString(audio).toBase64().toStdString()}};
    json reply = drive(processWide.handle(request), clock, 500ms);

    ASSERT_EQ(reply["ok"], true) << reply.dump();
    const std::filesystem::path file = reply["audioPath"].get<std::string>();
    // The path is checked on its own and removed, because its file name is a random UUID and
    // cannot appear in the expected reply.
    reply.erase("audioPath");
    EXPECT_EQ(reply, (json{{"requestId", "v1"},
                           {"ok", true},
                           {"voiceStyle", "cloned"},
                           {"originalText", "早上好"},
                           {"text", "good morning"},
                           {"targetLanguage", "en"},
                           {"mimeType", "audio/wav"},
                           {"accountScope", std::string(64, 'e')}}));
    EXPECT_EQ(file.parent_path(), globalFolder);
    EXPECT_TRUE(isUuidText(file.stem().string()));
    EXPECT_EQ(vexilo::testing::modeOf(file), 0600U);
    EXPECT_EQ(platform::readWholeFile(file).value(), canonicalWave(4'800, 24'000));

    const auto recognised = bridgeRequests("recognize");
    ASSERT_EQ(recognised.size(), 1U);
    // The recognition request carries the whole recording unchanged as a data URL.
    EXPECT_EQ(recognised[0]["payload"]["messages"][0]["content"][0]["input_audio"]["data"],
              "data:audio/wav;base64," + request["audioBase64"].get<std::string>())
        << "the whole recording is recognised";
    // The clone sample is the first 320,000 of the 400,000 recording bytes, rewrapped as a 16 kHz
    // mono wave.
    const std::string sample = common::wave(std::string_view(recording).substr(0, 320'000), 16'000, 1);
    EXPECT_EQ(bridgeRequests("customization")[0]["payload"]["input"]["audio"],
              "data:audio/wav;base64," + QByteArray::fromStdString(sample).toBase64().toStdString())
        << "only the first ten seconds are cloned";
    // The journal folder sits under the scope that the status answer returned, not under the
    // global folder.
    const auto accountJournals =
        home.dataHome() / "Vexilo" / "Accounts" / std::string(64, 'e') / "WhatsAppVoice" / "CloneEnrollments";
    EXPECT_TRUE(std::filesystem::is_directory(accountJournals));
    EXPECT_TRUE(filesIn(accountJournals).empty()) << "the clone was deleted with its journal";
    EXPECT_EQ(customizations().back(), "delete_voice");
}

TEST_F(VoiceSynthesisTest, BrowserVoiceNeedsTheApplicationAndAnAccount) {
    // With no platform client and no account, a browserVoice request gets this error reply and no
    // bridge request is made.
    BrowserTranslationProvider::Options alone;
    alone.clock = &clock;
    BrowserTranslationProvider unbound(alone);
    const json reply =
        drive(unbound.handle({{"requestId", "b"}, {"type", "browserVoice"}, {"command", "start"}}), clock);
    EXPECT_EQ(reply, (json{{"requestId", "b"}, {"ok", false}, {"error", "请先启动并登录本体程序。"}}));
}

}  // namespace
}  // namespace vexilo::browserhost
