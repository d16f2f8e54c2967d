// Speed of the core's busiest commands: "event" and "snapshot" with a full turn list, and a replayed session.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TemporaryFolder.h"
#include "vexilo/core.h"

namespace {

using nlohmann::json;

// That gives 128 turns in all, alternating local and remote.
constexpr int kTurnsPerSpeaker = 64;
const std::string kSentence = "This is a fairly ordinary sentence of the kind people say in a call";
const std::string kTranslation = "这是人们在通话中常说的一句相当普通的话，翻译成中文";

using vexilo::testing::TemporaryFolder;

// Sends one command and frees the reply without reading it; DoNotOptimize keeps the call from
// being optimised away.
void run(vx_engine* engine, const std::string& command) {
    char* reply = vx_command(engine, command.c_str());
    benchmark::DoNotOptimize(reply);
    vx_string_free(reply);
}

// Wraps a provider event in an event command for epoch 1, passing startedMs through unchanged.
std::string eventCommand(const std::string& speaker, std::int64_t startedMs, const json& event) {
    return json{
        {"op", "event"}, {"epoch", 1}, {"speaker", speaker}, {"started_ms", startedMs}, {"event", event}}
        .dump();
}

// The provider events of one utterance: speech start, transcription and a linked, streamed answer.
std::vector<json> utteranceEvents(const std::string& itemId, int deltas) {
    // The answer's item id is derived from the utterance's, and the created event links it back
    // through previous_item_id.
    const std::string answerId = itemId + "-answer";
    std::vector<json> events = {{{"type", "input_audio_buffer.speech_started"}, {"item_id", itemId}}};
    // deltas is split evenly between transcription deltas and answer deltas, so 76 gives 38 of
    // each; an odd count loses one.
    for (int index = 0; index < deltas / 2; ++index) {
        events.push_back({{"type", "conversation.item.input_audio_transcription.delta"},
                          {"item_id", itemId},
                          {"delta", "word "}});
    }
    events.push_back({{"type", "conversation.item.created"},
                      {"item", {{"role", "assistant"}, {"id", answerId}}},
                      {"previous_item_id", itemId}});
    for (int index = 0; index < deltas / 2; ++index) {
        events.push_back(
            {{"type", "response.audio_transcript.delta"}, {"item_id", answerId}, {"delta", "词语"}});
    }
    events.push_back(
        {{"type", "response.audio_transcript.done"}, {"item_id", answerId}, {"transcript", kTranslation}});
    // The input transcription completes last, after the answer is already done.
    events.push_back({{"type", "conversation.item.input_audio_transcription.completed"},
                      {"item_id", itemId},
                      {"transcript", kSentence}});
    // An even count gives deltas + 4 events, so utteranceEvents(id, 2) yields 6.
    return events;
}

// An engine in a running session holding 128 complete turns, half of each speaker.
class FullEngine : public benchmark::Fixture {
  public:
    void SetUp(const benchmark::State& state) override {
        folder_ = std::make_unique<TemporaryFolder>();
        // Argument 0 selects an in-memory database, and 1 selects a file in the temporary folder.
        const bool inMemory = state.range(0) == 0;
        engine_ = vx_create(inMemory ? ":memory:" : folder_->file("conversations.sqlite3").c_str());
        // The session is started and made ready before any event is sent, as in the replay
        // benchmark.
        run(engine_, R"({"op":"start"})");
        run(engine_, R"({"op":"ready"})");
        for (int index = 0; index < kTurnsPerSpeaker * 2; ++index) {
            const std::string speaker = index % 2 == 0 ? "local" : "remote";
            for (const json& event : utteranceEvents("item" + std::to_string(index), 2)) {
                // Turns are one second apart in started_ms, and each one goes through the full
                // six-event sequence.
                run(engine_, eventCommand(speaker, 1700000000000 + index * 1000, event));
            }
        }
    }
    // The engine is destroyed before its folder is removed.
    void TearDown(const benchmark::State&) override {
        vx_destroy(engine_);
        folder_.reset();
    }

  protected:
    std::unique_ptr<TemporaryFolder> folder_;
    vx_engine* engine_ = nullptr;
};

// One completed transcription for a listed turn: one row update plus the scene and snapshot.
BENCHMARK_DEFINE_F(FullEngine, Event)(benchmark::State& state) {
    std::vector<std::string> commands;
    // Each turn gets two different transcripts in a row, so each command changes the stored text
    // of its item instead of repeating it.
    for (int index = 0; index < kTurnsPerSpeaker * 2; ++index) {
        const std::string speaker = index % 2 == 0 ? "local" : "remote";
        const std::string transcript = kSentence + (index % 3 == 0 ? "." : "!");
        // started_ms is 0 here because these completions refer to items already present.
        commands.push_back(eventCommand(speaker, 0,
                                        {{"type", "conversation.item.input_audio_transcription.completed"},
                                         {"item_id", "item" + std::to_string(index)},
                                         {"transcript", transcript}}));
        commands.push_back(eventCommand(speaker, 0,
                                        {{"type", "conversation.item.input_audio_transcription.completed"},
                                         {"item_id", "item" + std::to_string(index)},
                                         {"transcript", kSentence}}));
    }
    std::size_t next = 0;
    // Cycles through all 256 commands, using the modulo to wrap around.
    for (auto _ : state) {
        run(engine_, commands[next]);
        next = (next + 1) % commands.size();
    }
}
// Runs with file_database set to 1 and then 0, covering both kinds of database.
BENCHMARK_REGISTER_F(FullEngine, Event)->ArgName("file_database")->Arg(1)->Arg(0);

BENCHMARK_DEFINE_F(FullEngine, Snapshot)(benchmark::State& state) {
    for (auto _ : state) {
        run(engine_, R"({"op":"snapshot"})");
    }
}
// Snapshot runs only against the file database.
BENCHMARK_REGISTER_F(FullEngine, Snapshot)->ArgName("file_database")->Arg(1);

// Ten minutes of a two-speaker call at about 20 provider events per second per speaker, on a new file.
void ReplayTenMinuteSession(benchmark::State& state) {
    constexpr int kSeconds = 600;
    constexpr int kEventsPerSecond = 20;
    constexpr int kUtteranceSeconds = 4;
    std::vector<std::string> commands;
    // Each speaker starts a new utterance every four seconds, giving 150 rounds and 300
    // utterances.
    for (int second = 0; second < kSeconds; second += kUtteranceSeconds) {
        for (const std::string speaker : {"local", "remote"}) {
            const std::string itemId = speaker + std::to_string(second);
            // 76 deltas give 80 events per utterance, 20 a second over four seconds, so the replay
            // is 24,000 commands.
            const auto events = utteranceEvents(itemId, kEventsPerSecond * kUtteranceSeconds - 4);
            for (std::size_t index = 0; index < events.size(); ++index) {
                // Events are 50 ms apart, so 80 of them fill the utterance's four seconds.
                const auto startedMs = 1700000000000 + second * 1000 + static_cast<std::int64_t>(index) * 50;
                commands.push_back(eventCommand(speaker, startedMs, events[index]));
            }
        }
    }
    // The command count is reported so the time can be read per event.
    state.counters["events"] = static_cast<double>(commands.size());
    for (auto _ : state) {
        // Creating the folder and the engine and starting the session are kept out of the measured
        // time.
        state.PauseTiming();
        TemporaryFolder folder;
        vx_engine* engine = vx_create(folder.file("conversations.sqlite3").c_str());
        run(engine, R"({"op":"start"})");
        run(engine, R"({"op":"ready"})");
        state.ResumeTiming();
        for (const std::string& command : commands) {
            run(engine, command);
        }
        state.PauseTiming();
        vx_destroy(engine);
        state.ResumeTiming();
    }
}
// The benchmark runs a single iteration, since each one replays the whole ten minutes on a new
// file.
BENCHMARK(ReplayTenMinuteSession)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
