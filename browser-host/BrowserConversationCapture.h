/// \file
/// Reports translated chat messages to the application, which queues them for the account's conversation
/// upload. Best effort: only an account that allows capture is reported to, and nothing here fails or
/// changes a request's reply.
#pragma once

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>
#include <string>

namespace vexilo::browserhost {

class BrowserTranslationProvider;

/// The request's "messageSpeaker" when it is "ours", "customer" or "unknown"; else "customer".
std::string messageSpeaker(const nlohmann::json& request);

/// The request's "chatTitle" cut to its first 200 characters, or the empty string.
std::string chatTitle(const nlohmann::json& request);

/// Captures the message the request names by its "chatId" and "messageId" (nothing without them).
QCoro::Task<> captureIncoming(BrowserTranslationProvider& provider, const nlohmann::json& request,
                              std::string original, std::string translation, std::string target);

/// Captures a message named by the arguments; the request gives only its "chatTitle". The speaker is used
/// as given.
QCoro::Task<> capture(BrowserTranslationProvider& provider, const nlohmann::json& request, std::string chat,
                      std::string message, std::string speaker, std::string original, std::string translation,
                      std::string target);

}  // namespace vexilo::browserhost
