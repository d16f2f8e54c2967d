// The probe against the fake provider program: one translation as its lines report it, and (under a private
// PulseAudio server whose default microphone plays a sine) a whole voice message recorded, translated and
// read back in chunks.
#include <gtest/gtest.h>

#include <QByteArray>
#include <fstream>
#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "TemporaryFolder.h"
#include "app/whatsapp/voice/VoiceWAV.h"

namespace vexilo::probe::testing {
namespace {

using nlohmann::json;
using vexilo::testing::ChildProcess;
using vexilo::testing::runToEnd;

// Passed as the key on every run; expectNoKey checks that it never shows up on the probe's
// standard output or error.
constexpr char kKey[] = "sk-probe-secret-key";
constexpr char kSessionId[] = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Little-endian 16-bit samples all equal to value: 900 (0x0384) gives the byte pair 0x84, 0x03
// repeated; an odd trailing byte stays zero.
std::string pcm(std::size_t bytes, std::int16_t value) {
    std::string samples(bytes, '\0');
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        samples[i] = static_cast<char>(static_cast<std::uint16_t>(value) & 0xff);
        samples[i + 1] = static_cast<char>(static_cast<std::uint16_t>(value) >> 8);
    }
    return samples;
}

// Each test gets an isolated home: its path holds the script, certificate and recordings, and its
// data home holds the application's support folder.
class BrowserVoiceProbeTest : public ::testing::Test {
  protected:
    /// Starts the fake provider program answering every session with `speechBytes` of speech.
    void startProvider(std::size_t speechBytes) {
        // Kept so tests can compare the probe's output with voiceWAV of the same bytes.
        speech = pcm(speechBytes, 900);
        const std::string delta = base64(speech);
        // Under the script's default entry the provider sends the whole speech as one base64 audio
        // delta at once (after_ms 0).
        json script = {
            {"default",
             {{"frames", json::array({{{"after_ms", 0},
                                       {"json", {{"type", "response.audio.delta"}, {"delta", delta}}}}})}}}};
        write("script.json", script.dump());
        std::filesystem::create_directories(home.dataHome() / "Vexilo");  // the application's support folder
        // The provider's first output line is JSON naming the endpoint it listens on; the same
        // ca.pem path goes to the provider here and to the probe's --ca.
        provider = std::make_unique<ChildProcess>(std::vector<std::string>{
            VEXILO_FAKE_PROVIDER, "--script", home.path() / "script.json", "--ca", home.path() / "ca.pem"});
        const auto first = provider->nextLine();
        ASSERT_TRUE(first) << provider->errorOutput();
        endpoint = json::parse(*first)["endpoint"];
    }

    // Full credential argument list for a subcommand; the region is the only part the tests vary.
    std::vector<std::string> command(const std::string& subcommand,
                                     const std::string& region = "cn-beijing") {
        return {VEXILO_BROWSER_VOICE_PROBE,
                subcommand,
                "--endpoint",
                endpoint,
                "--ca",
                home.path() / "ca.pem",
                "--workspace",
                "ws-probe-1",
                "--region",
                region,
                "--key",
                kKey,
                "--model",
                "qwen-live"};
    }

    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(home.path() / name, std::ios::binary) << bytes;
    }

    static std::string base64(const std::string& bytes) {
        return QByteArray::fromStdString(bytes).toBase64().toStdString();
    }
    static std::string unbase64(const std::string& text) {
        return QByteArray::fromBase64(QByteArray::fromStdString(text)).toStdString();
    }

    static void expectNoKey(const vexilo::testing::Finished& run) {
        for (const auto& line : run.lines) {
            EXPECT_EQ(line.find(kKey), std::string::npos) << line;
        }
        EXPECT_EQ(run.errors.find(kKey), std::string::npos);
    }

    vexilo::testing::IsolatedHome home;
    std::unique_ptr<ChildProcess> provider;
    std::string endpoint;
    std::string speech;
};

// 16,000 bytes of recording go up; 9,600 bytes of speech come back as 9,644 WAV bytes, so voiceWAV
// adds 44 bytes, and the --out file must equal voiceWAV(speech, 24000).
TEST_F(BrowserVoiceProbeTest, TranslateReportsEachStepThenTheSpeech) {
    startProvider(9'600);
    write("recording.pcm", pcm(16'000, 1'500));
    auto arguments = command("translate");
    arguments.insert(arguments.end(), {"--style", "male", "--pcm", home.path() / "recording.pcm", "--out",
                                       home.path() / "speech.wav"});
    const auto run = runToEnd(arguments);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.lines, (std::vector<std::string>{R"({"realtime":"start"})", R"({"connected":true})",
                                                   R"({"realtime":"finish"})", R"({"wav_bytes":9644})"}));
    std::ifstream file(home.path() / "speech.wav", std::ios::binary);
    const std::string wav((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(wav, whatsapp::voiceWAV(speech, 24'000));
    expectNoKey(run);
    // The translation also leaves a diagnostic record in the support folder, expected to be
    // readable and writable by its owner only (mode 0600).
    const auto record =
        json::parse(std::ifstream(home.dataHome() / "Vexilo" / "voice-generation-diagnostic.json"));
    EXPECT_EQ(record["code"], "success");
    EXPECT_EQ(record["style"], "male");
    EXPECT_EQ(vexilo::testing::modeOf(home.dataHome() / "Vexilo" / "voice-generation-diagnostic.json"),
              0600U);
}

TEST_F(BrowserVoiceProbeTest, TranslateReportsAFailureWithItsCode) {
    startProvider(9'600);
    write("recording.pcm", pcm(16'000, 1'500));
    // Only the region differs from the passing run, yet the probe exits 1 with an invalid_response
    // code on its third line.
    auto arguments = command("translate", "us-west-1");
    arguments.insert(arguments.end(), {"--style", "default", "--pcm", home.path() / "recording.pcm"});
    auto run = runToEnd(arguments);
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.lines.size(), 3U) << run.errors;
    const auto failure = json::parse(run.lines[2]);
    EXPECT_EQ(failure["code"], "invalid_response");
    EXPECT_FALSE(failure["error"].get<std::string>().empty());
    expectNoKey(run);

    // Cancelled while ten seconds go up: the realtime session is finished, the error has no account code.
    write("long.pcm", pcm(320'000, 1'500));
    arguments = command("translate");
    arguments.insert(arguments.end(),
                     {"--style", "default", "--pcm", home.path() / "long.pcm", "--cancel-after", "1"});
    run = runToEnd(arguments);
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.lines.size(), 4U) << ::testing::PrintToString(run.lines) << run.errors;
    EXPECT_EQ(run.lines[2], R"({"realtime":"finish"})");
    EXPECT_TRUE(json::parse(run.lines[3])["code"].is_null()) << run.lines[3];
    // The provider reports how the socket closed; 1001 is the WebSocket going-away code.
    const auto ended = provider->nextLine();
    ASSERT_TRUE(ended);
    EXPECT_EQ(json::parse(*ended)["close_code"], 1001) << *ended;
}

TEST_F(BrowserVoiceProbeTest, AVoiceMessageIsRecordedTranslatedAndReadBackInChunks) {
    // 200,000 bytes of speech make a 200,044-byte WAV, more than one read returns, so it comes
    // back in two reads.
    startProvider(200'000);
    const json start = {{"sessionId", kSessionId}, {"command", "start"}};
    json read = {{"sessionId", kSessionId}, {"command", "read"}, {"offset", 0}};
    std::string lines;
    // Sets the voice style, starts, records for about 1.2 s with the event loop running, polls,
    // finishes, then polls while the state is processing so only the answer after processing is
    // printed, then reads from offset 0.
    for (const json& line :
         {json{{"controller", {{"voice_style", "default"}}}}, json{{"payload", start}, {"account", "user-1"}},
          json{{"sleep", 1.2}},
          json{{"payload", {{"sessionId", kSessionId}, {"command", "poll"}}}, {"account", "user-1"}},
          json{{"payload", {{"sessionId", kSessionId}, {"command", "finish"}}}, {"account", "user-1"}},
          json{{"payload", {{"sessionId", kSessionId}, {"command", "poll"}}},
               {"account", "user-1"},
               {"while", {{"state", "processing"}}}},
          json{{"payload", read}, {"account", "user-1"}}}) {
        lines += line.dump() + "\n";
    }
    // The second read starts where the first answer's nextOffset says it ended.
    read["offset"] = 192'000;
    lines += json{{"payload", read}, {"account", "user-1"}}.dump() + "\n";
    write("input.jsonl", lines);
    auto arguments = command("voice");
    // Runs the probe through sh so that its standard input is the file; the probe then sees the
    // input end after the last line and exits.
    arguments.insert(arguments.begin(), {"/bin/sh", "-c", "input=$1; shift; exec \"$@\" < \"$input\"", "sh",
                                         home.path() / "input.jsonl"});
    const auto run = runToEnd(arguments);
    EXPECT_EQ(run.status, 0) << run.errors;
    std::vector<json> replies;
    for (const auto& line : run.lines) {
        const auto parsed = json::parse(line);
        // Step lines such as the realtime start and connected lines are skipped; only the six
        // request answers are compared.
        if (parsed.contains("reply") || parsed.contains("error")) {
            replies.push_back(parsed);
        }
    }
    ASSERT_EQ(replies.size(), 6U) << json(run.lines).dump() << run.errors;
    // The recorder may have delivered its first audio before the start's answer is written.
    const auto started = replies[0]["reply"]["state"];
    EXPECT_TRUE(started == "starting" || started == "recording") << replies[0];
    EXPECT_EQ(replies[1]["reply"]["state"], "recording") << replies[1];
    EXPECT_EQ(replies[0]["reply"]["voiceStyle"], "default");
    // More than 0.8 s recorded after the 1.2 s sleep.
    EXPECT_GT(replies[1]["reply"]["seconds"].get<double>(), 0.8) << replies[1];
    EXPECT_EQ(replies[2]["reply"]["state"], "processing") << replies[2];
    EXPECT_EQ(replies[3]["reply"]["state"], "preview") << replies[3];
    EXPECT_EQ(replies[3]["reply"]["bytes"], 200'044);
    // The first read ends at 192,000; the second returns the remaining 8,044 bytes and ends at
    // 200,044.
    EXPECT_EQ(replies[4]["reply"]["nextOffset"], 192'000);
    EXPECT_EQ(replies[5]["reply"]["nextOffset"], 200'044);
    const std::string rebuilt =
        unbase64(replies[4]["reply"]["audioBase64"]) + unbase64(replies[5]["reply"]["audioBase64"]);
    EXPECT_EQ(rebuilt, whatsapp::voiceWAV(speech, 24'000));
    expectNoKey(run);
}

}  // namespace
}  // namespace vexilo::probe::testing
