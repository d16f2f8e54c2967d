// The event flow: provider events through the core into the published state, and every core reply applied.
#include "app/session/NativeAppController.h"
#include "app/session/SessionEventRules.h"
#include "common/Json.h"

namespace vexilo::session {

namespace {

// The core gets the event with the epoch it was captured in and its start time in milliseconds.
nlohmann::json eventCommand(const NativeEventInbox::Event& event) {
    return {{"op", "event"},
            {"speaker", event.speaker},
            {"event", event.value},
            {"epoch", event.epoch},
            {"started_ms", event.milliseconds}};
}

}  // namespace

void NativeAppController::flushEvents() {
    // Each reply is applied before the next event is sent, so later events see the epoch and
    // settings earlier ones produced.
    for (const NativeEventInbox::Event& event : inbox_->take()) {
        process(event);
    }
}

void NativeAppController::process(const NativeEventInbox::Event& event) {
    const std::optional<std::string> type = eventType(event.value);
    // Remote-language notices never reach the core; one that acceptedRemoteLanguage rejects for
    // the running state, epoch or settings is dropped silently.
    if (type == kRemoteLanguageNotice) {
        if (auto language = acceptedRemoteLanguage(event, running_, epoch_, settings_)) {
            publish(detectedRemoteLanguage_, std::optional(std::move(*language)),
                    &NativeAppController::detectedRemoteLanguageChanged);
            setStatus(kRemoteLanguageStatus);
        }
        return;
    }
    const auto reply = collaborators_.command(eventCommand(event));
    // A failing command sets the error and skips both the apply and the final-turn hook.
    if (!reply) {
        setError(reply.error().description());
        return;
    }
    apply(*reply, false);
    if (!endsTurn(type)) {
        return;
    }
    const std::string sessionID = replySessionID(*reply);
    const std::vector<session::LocalCaptionTurn> turns = finalTurns(event, localCaptionTurns());
    // The hook needs a session ID from the reply and at least one final turn.
    if (!sessionID.empty() && !turns.empty() && onFinalTurns) {
        onFinalTurns(sessionID, turns);
    }
}

void NativeAppController::apply(const nlohmann::json& reply, bool retainingLocalHistory) {
    if (const nlohmann::json* session = common::objectMember(reply, "session")) {
        // A reply without a session or epoch keeps the old epoch; the inbox is told the epoch and
        // running state after every reply either way.
        epoch_ = common::unsignedMember(*session, "epoch").value_or(epoch_);
    }
    inbox_->follow(epoch_, running_);
    if (const nlohmann::json* settings = common::objectMember(reply, "settings")) {
        publish(settings_, *settings, &NativeAppController::settingsChanged);
    }
    // The revision is compared so the list signal fires only when update actually changed the
    // turns.
    const std::uint64_t shownRevision = localCaptionHistory_.changes().revision;
    localCaptionHistory_.update(reply, retainingLocalHistory);
    if (localCaptionHistory_.changes().revision != shownRevision) {
        emit localCaptionTurnsChanged();
    }
    // The translated-turn count is simply the number of turns in the local list.
    publish(translatedTurns_, static_cast<std::int64_t>(localCaptionTurns().size()),
            &NativeAppController::translatedTurnsChanged);
    applyScene(reply);
    // Routing is re-read from the settings after every reply, falling back to "original" and
    // "preview" when a key is missing.
    speechMode_ = common::stringMember(settings_, "voice_mode").value_or("original");
    speechDestination_ = common::stringMember(settings_, "voice_destination").value_or("preview");
}

void NativeAppController::applyScene(const nlohmann::json& reply) {
    // A scene of any type goes to the gate, which judges it.
    const auto scene = reply.find("scene");
    if (scene == reply.end()) {
        return;
    }
    std::string text;
    try {
        text = scene->dump();
    } catch (const nlohmann::json::exception&) {
        return;  // text that is not UTF-8: the previous scene stays
    }
    // The gate gets the scene before the hook, so captured frames and the hook see the same text.
    gate_->setScene(text);
    if (onCaptionScene) {
        onCaptionScene(text);
    }
}

void NativeAppController::refresh() {
    const auto reply = collaborators_.command({{"op", "snapshot"}});
    if (!reply) {
        setError(reply.error().description());
        return;
    }
    apply(*reply, false);
}

}  // namespace vexilo::session
