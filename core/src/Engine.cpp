// The engine behind the C interface: the eleven ops, the turn list and the snapshot reply.
#include "Engine.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "Captions.h"
#include "ErrorCodes.h"
#include "ExportFile.h"
#include "JsonRead.h"
#include "Utf8.h"
#include "Uuid.h"

namespace vexilo::core {

namespace {

using json = nlohmann::ordered_json;

Unexpected<Failure> failure(std::string_view code) {
    return Unexpected(Failure{std::string(code)});
}

// A JSON integer from 0 to 2^64-1.
std::optional<std::uint64_t> readEpoch(const json* value) {
    // No member yields nullopt, which event turns into "missing_epoch".
    if (value == nullptr) {
        return std::nullopt;
    }
    if (value->is_number_unsigned()) {
        return value->get<std::uint64_t>();
    }
    // A negative integer is rejected, and so are floats, strings and other types, so 1.0 is not
    // read as epoch 1.
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value->get<std::int64_t>());
    }
    return std::nullopt;
}

// A JSON integer that fits in signed 64 bits, otherwise 0.
std::int64_t readStartedMs(const json* value) {
    if (value == nullptr) {
        return 0;
    }
    // Negative values are kept as they are.
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        return value->get<std::int64_t>();
    }
    // An unsigned value above 2^63-1, such as 2^63, does not fit and falls through to 0, as does a
    // float.
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(value->get<std::uint64_t>());
    }
    return 0;
}

}  // namespace

// A failure to open the store or to read the settings is returned as is, and no engine state is
// made.
Result<EngineState> openEngineState(const std::string& path) {
    auto store = Store::open(path);
    if (!store.hasValue()) {
        return Unexpected(store.error());
    }
    auto settings = store.value().settings();
    if (!settings.hasValue()) {
        return Unexpected(settings.error());
    }
    // A fresh id, Idle phase, epoch 0 and no error: the session used whenever no usable stored id
    // is found.
    Session session{newUuidV4(), Phase::Idle, 0, std::nullopt};
    // Replies carry the id byte for byte; a damaged stored id would make every reply unreadable.
    if (auto latest = store.value().latestSession();
        latest.hasValue() && latest.value() && isValidUtf8(*latest.value())) {
        session.id = *latest.value();
    }
    return EngineState{std::move(store.value()), std::move(settings.value()), std::move(session)};
}

std::string errorReply(std::string_view code) {
    JsonWriter writer;
    writer.beginObject().key("error").string(code).key("ok").boolean(false).endObject();
    return writer.take();
}

// Looked up by linear search on the op's name; adding an op means changing the size 11 here and in
// Engine.h. "export" runs exportSession and "snapshot" runs snapshotOnly.
const std::array<Engine::OpEntry, 11> Engine::kOps = {{
    {"start", &Engine::start},
    {"ready", &Engine::ready},
    {"reconnecting", &Engine::reconnecting},
    {"stop", &Engine::stop},
    {"stopped", &Engine::stopped},
    {"fail", &Engine::fail},
    {"clear", &Engine::clear},
    {"event", &Engine::event},
    {"settings", &Engine::settings},
    {"export", &Engine::exportSession},
    {"snapshot", &Engine::snapshotOnly},
}};

Engine::Engine(EngineState state) : state_(std::move(state)) {}

// The lock makes concurrent callers on one handle run one command after another.
std::string Engine::command(const json& command) {
    const std::lock_guard lock(mutex_);
    // Once poisoned, every later command gets this reply without running, including "snapshot".
    if (poisoned_) {
        return errorReply(errors::kEnginePoisoned);
    }
    try {
        if (faultInjector_) {
            faultInjector_();
        }
        return dispatch(command);
    } catch (...) {
        // Any exception from the injector or the op poisons the engine, since its state may be
        // half changed.
        poisoned_ = true;
        return errorReply(errors::kInternalPanic);
    }
}

void Engine::setFaultInjectorForTesting(std::function<void()> injector) {
    const std::lock_guard lock(mutex_);
    faultInjector_ = std::move(injector);
}

// A failing op answers with its failure text; every successful op, even a pure transition, answers
// with a full snapshot.
std::string Engine::dispatch(const json& command) {
    const std::string* op = findText(command, "op");
    // An "op" that is present but not a string is also reported as missing.
    if (op == nullptr) {
        return errorReply(errors::kMissingOp);
    }
    const auto entry =
        std::find_if(kOps.begin(), kOps.end(), [op](const OpEntry& known) { return known.name == *op; });
    if (entry == kOps.end()) {
        return errorReply(errors::kUnknownOp);
    }
    if (auto result = (this->*entry->run)(command); !result.hasValue()) {
        return errorReply(result.error().text);
    }
    return snapshot();
}

// The new id and the epoch increase make events still tagged with the old epoch be ignored by
// event.
Result<void> Engine::start(const json&) {
    Session& session = state_.session;
    if (isActive(session.phase)) {
        return failure(errors::kSessionAlreadyActive);
    }
    session.id = newUuidV4();
    session.epoch += 1;
    session.error.reset();
    session.phase = Phase::Starting;
    reset();
    return {};
}

// From any other phase, including Running, this fails with "invalid_ready_transition".
Result<void> Engine::ready(const json&) {
    Phase& phase = state_.session.phase;
    if (phase != Phase::Starting && phase != Phase::Reconnecting) {
        return failure(errors::kInvalidReadyTransition);
    }
    phase = Phase::Running;
    return {};
}

// Outside Running this changes nothing and still succeeds, so a late notice never fails.
Result<void> Engine::reconnecting(const json&) {
    if (state_.session.phase == Phase::Running) {
        state_.session.phase = Phase::Reconnecting;
    }
    return {};
}

// Stop and stopped set the phase from any phase, without checks.
Result<void> Engine::stop(const json&) {
    state_.session.phase = Phase::Stopping;
    return {};
}

Result<void> Engine::stopped(const json&) {
    state_.session.phase = Phase::Stopped;
    return {};
}

Result<void> Engine::fail(const json& command) {
    const std::string* message = findText(command, "message");
    state_.session.phase = Phase::Failed;
    // A missing or non-string message leaves the code "provider_failed" as the session's error
    // text.
    state_.session.error = message != nullptr ? *message : std::string(errors::kProviderFailed);
    return {};
}

// Unlike start, this keeps the session id and phase and only starts a new epoch with no turns.
Result<void> Engine::clear(const json&) {
    state_.session.epoch += 1;
    reset();
    return {};
}

Result<void> Engine::event(const json& command) {
    const auto epoch = readEpoch(findMember(command, "epoch"));
    if (!epoch) {
        return failure(errors::kMissingEpoch);
    }
    const Session& session = state_.session;
    // An event for another epoch, or arriving while the session is not active, is dropped but
    // still answered with a snapshot.
    if (*epoch != session.epoch || !isActive(session.phase)) {
        return {};
    }
    const auto speaker = readSpeaker(findMember(command, "speaker"));
    if (!speaker.hasValue()) {
        return Unexpected(speaker.error());
    }
    // A missing "event" member is passed on as a null value, so the reducer decides how to treat
    // it.
    static const json kAbsentEvent;
    const json* event = findMember(command, "event");
    const std::int64_t startedMs = readStartedMs(findMember(command, "started_ms"));
    Reducer& reducer = speaker.value() == Speaker::Local ? localReducer_ : remoteReducer_;
    auto changed = reducer.apply(event != nullptr ? *event : kAbsentEvent, speaker.value(), session.id,
                                 *epoch, startedMs);
    if (!changed) {
        return {};
    }
    // The turn is stored before it is listed, so a failing save leaves turns_ unchanged and
    // returns the store's failure.
    if (auto saved = state_.store.saveTurn(*changed); !saved.hasValue()) {
        return saved;
    }
    adopt(std::move(*changed));
    return {};
}

// The settings are saved first and adopted only when the save succeeds, so a store failure leaves
// the old settings in force.
Result<void> Engine::settings(const json& command) {
    static const json kAbsentValue;
    const json* value = findMember(command, "value");
    auto settings = Settings::fromJson(value != nullptr ? *value : kAbsentValue);
    if (!settings.hasValue()) {
        return Unexpected(settings.error());
    }
    if (auto saved = state_.store.saveSettings(settings.value()); !saved.hasValue()) {
        return saved;
    }
    state_.settings = std::move(settings.value());
    return {};
}

Result<void> Engine::exportSession(const json& command) {
    const std::string* path = findText(command, "path");
    if (path == nullptr) {
        return failure(errors::kMissingPath);
    }
    // A non-string "session_id" is ignored and the current session is exported.
    const std::string* requested = findText(command, "session_id");
    auto text = state_.store.exportText(requested != nullptr ? *requested : state_.session.id);
    if (!text.hasValue()) {
        return Unexpected(text.error());
    }
    // The current session id names the temporary file even when another session's text is
    // exported.
    return writeExportFile(*path, state_.session.id, text.value());
}

// Does nothing, so dispatch simply answers with the snapshot.
Result<void> Engine::snapshotOnly(const json&) {
    return {};
}

void Engine::reset() {
    turns_.clear();
    localReducer_ = Reducer();
    remoteReducer_ = Reducer();
}

// A turn with the same speaker and id replaces the listed one; ids may repeat across speakers.
void Engine::adopt(Turn turn) {
    const auto same = std::find_if(turns_.begin(), turns_.end(), [&turn](const Turn& listed) {
        return listed.speaker == turn.speaker && listed.id == turn.id;
    });
    if (same != turns_.end()) {
        *same = std::move(turn);
    } else {
        turns_.push_back(std::move(turn));
    }
    // The stable sort keeps turns with equal startedMs in the order they were listed.
    std::stable_sort(turns_.begin(), turns_.end(),
                     [](const Turn& a, const Turn& b) { return a.startedMs < b.startedMs; });
    // With 129 turns, the first one after sorting, the earliest started, is dropped.
    if (turns_.size() > kMaxTurns) {
        turns_.erase(turns_.begin(), turns_.end() - static_cast<std::ptrdiff_t>(kMaxTurns));
    }
}

// One turn with a 10-byte original, 20-byte translation and two 36-byte ids gives an estimate of
// 1024 + 256 + 60 + 72 = 1412 bytes; the estimate only sizes the buffer.
std::string Engine::snapshot() const {
    // Each turn appears in "turns" and at most once more in the scene.
    constexpr std::size_t kFixedBytes = 1024;
    constexpr std::size_t kPerTurnBytes = 256;
    std::size_t estimate = kFixedBytes;
    for (const Turn& turn : turns_) {
        estimate += kPerTurnBytes + 2 * (turn.original.size() + turn.translation.size()) + turn.id.size() +
                    turn.sessionId.size();
    }
    JsonWriter writer;
    writer.reserve(estimate);
    // Top-level keys ok, scene, session, settings, turns are in ascending order, as the writer's
    // key check asks.
    writer.beginObject().key("ok").boolean(true).key("scene");
    captions::writeJson(writer, captions::scene(turns_, state_.settings, state_.session.epoch));
    writeJson(writer.key("session"), state_.session);
    state_.settings.writeJson(writer.key("settings"));
    writer.key("turns").beginArray();
    for (const Turn& turn : turns_) {
        writeJson(writer, turn);
    }
    writer.endArray().endObject();
    return writer.take();
}

}  // namespace vexilo::core
