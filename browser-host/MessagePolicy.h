/// \file
/// The browser switches and languages applied to one chat or voice message: whether it may be translated,
/// which chat it belongs to, which language it goes into, and whether a finished translation still holds.
/// Synchronous; only the settings store is read, nothing is written.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "browser-host/BrowserSettingsStore.h"
#include "browser-host/HostFailure.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::browserhost {

/// Whether the settings `current` let the request's kind of message be translated at all.
Expected<void, HostFailure> checkEnabled(const nlohmann::json& request, bool voice,
                                         const nlohmann::json& current);

/// Whether the user asked for this incoming text message by hand ("manual": true), which passes its
/// automatic switch.
Expected<bool, HostFailure> manualIncoming(const nlohmann::json& request, bool voice);

/// The request's "chatId", unchanged: 1 to 512 UTF-8 bytes.
Expected<std::string, HostFailure> chatID(const nlohmann::json& request);

/// The language a message goes into: the native language for incoming messages, the chat's target for
/// outgoing ones; always a code of the language table.
Expected<std::string, HostFailure> targetLanguage(bool incoming, const std::string& chat,
                                                  const nlohmann::json& current,
                                                  const BrowserSettingsStore& store);

/// After a translation: fails when the settings this kind of message depends on, or its target language,
/// differ from the `snapshot` taken at the start, so no result made under old settings is returned.
Expected<void, HostFailure> checkCurrentSettings(const nlohmann::json& snapshot,
                                                 const nlohmann::json& request, bool voice, bool incoming,
                                                 const std::string& chat, const std::string& target,
                                                 const BrowserSettingsStore& store);

}  // namespace vexilo::browserhost
