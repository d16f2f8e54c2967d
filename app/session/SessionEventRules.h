/// \file
/// The decisions the controller takes on each provider event: whether a remote-language notice counts, and
/// which caption turns an event ended.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/session/NativeEventInbox.h"
#include "app/session/captions/LocalCaptionTurn.h"

namespace vexilo::session {

/// The type of the notice the transport's language detection puts among the remote speaker's events.
inline constexpr std::string_view kRemoteLanguageNotice = "translator.remote_language";

/// The languages a notice may name, in the order the settings offer them.
inline constexpr std::array<std::string_view, 12> kDetectableRemoteLanguages = {
    "en", "zh", "ja", "ko", "fr", "de", "es", "pt", "ru", "ar", "vi", "th"};

/// The event's "type" when it is text.
std::optional<std::string> eventType(const nlohmann::json& event);

/// The language of a remote-language notice that takes effect: while running, of the current epoch, from the
/// remote speaker, while the setting "remote_language" is "auto", naming a detectable language.
std::optional<std::string> acceptedRemoteLanguage(const NativeEventInbox::Event& notice, bool running,
                                                  std::uint64_t epoch, const nlohmann::json& settings);

/// Whether an event of this type ends a turn (".completed" or ".done").
bool endsTurn(const std::optional<std::string>& type);

/// The turns of the event's speaker, with source text, that the event ended: those keyed with its
/// "item_id" as the last field, or without one the last of them in display order.
std::vector<session::LocalCaptionTurn> finalTurns(const NativeEventInbox::Event& event,
                                                  const std::vector<session::LocalCaptionTurn>& turns);

/// The core session id of a reply: its "session" object's text "id", else empty.
std::string replySessionID(const nlohmann::json& reply);

}  // namespace vexilo::session
