/*
 * Stateless functions the controller applies to each provider event and core reply: reading the
 * event type, accepting or dropping a remote-language notice, picking the caption turns an event
 * ended and reading a reply's session id. None keeps data between calls; each works only on its
 * arguments.
 */
#include "app/session/SessionEventRules.h"

#include <algorithm>

#include "common/Json.h"

namespace vexilo::session {

std::optional<std::string> eventType(const nlohmann::json& event) {
    return common::stringMember(event, "type");
}

std::optional<std::string> acceptedRemoteLanguage(const NativeEventInbox::Event& notice, bool running,
                                                  std::uint64_t epoch, const nlohmann::json& settings) {
    // A notice from an earlier epoch is dropped, and a missing "remote_language" compares unequal
    // to "auto", so it drops the notice too.
    if (!running || notice.epoch != epoch || notice.speaker != "remote" ||
        common::stringMember(settings, "remote_language") != "auto") {
        return std::nullopt;
    }
    auto language = common::stringMember(notice.value, "language");
    if (!language || std::find(kDetectableRemoteLanguages.begin(), kDetectableRemoteLanguages.end(),
                               *language) == kDetectableRemoteLanguages.end()) {
        return std::nullopt;
    }
    return language;
}

bool endsTurn(const std::optional<std::string>& type) {
    return type && (type->ends_with(".completed") || type->ends_with(".done"));
}

std::vector<session::LocalCaptionTurn> finalTurns(const NativeEventInbox::Event& event,
                                                  const std::vector<session::LocalCaptionTurn>& turns) {
    // Only the turns reported are copied: the list holds every row of the call.
    const auto candidate = [&](const session::LocalCaptionTurn& turn) {
        return turn.speaker == event.speaker && !turn.original.empty();
    };
    const auto itemID = common::stringMember(event.value, "item_id");
    if (!itemID) {
        // Searching from the back gives the newest qualifying turn in display order.
        const auto last = std::find_if(turns.rbegin(), turns.rend(), candidate);
        return last == turns.rend() ? std::vector<session::LocalCaptionTurn>() : std::vector{*last};
    }
    // The colon keeps item "7" from matching the id "a:17"; every matching turn is kept, so one
    // item may end several rows.
    const std::string suffix = ":" + *itemID;
    std::vector<session::LocalCaptionTurn> found;
    for (const session::LocalCaptionTurn& turn : turns) {
        if (turn.id.ends_with(suffix) && candidate(turn)) {
            found.push_back(turn);
        }
    }
    return found;
}

std::string replySessionID(const nlohmann::json& reply) {
    const nlohmann::json* session = common::objectMember(reply, "session");
    // A missing or non-object "session", or a non-text "id", gives the empty string.
    return session == nullptr ? std::string() : common::stringMember(*session, "id").value_or("");
}

}  // namespace vexilo::session
