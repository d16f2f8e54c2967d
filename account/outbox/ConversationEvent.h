/// \file
/// One captured, translated message of a conversation (a call turn, a WhatsApp message, a message from the
/// browser extension), as queued in the outbox and uploaded to the account service.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "vexilo/platform/Expected.h"

namespace vexilo::account {

struct ConversationEvent {
    std::string conversationId;
    std::string messageId;
    std::string title;
    /// "call", "whatsapp_desktop", or a value chosen by the browser extension.
    std::string channel;
    /// "ours" (the user) or "customer" (the other party).
    std::string speaker;
    std::string original;
    /// May be empty.
    std::string translation;
    /// "auto" when it was not determined.
    std::string sourceLanguage;
    /// May be empty.
    std::string targetLanguage;
    /// Unix seconds.
    std::optional<std::int64_t> sentAt;
    std::optional<std::string> organizationId;
    /// A confirmed version of a message takes precedence over an unconfirmed one.
    bool confirmed = false;

    /// Fails on a missing, null or mistyped required key; unknown keys are ignored.
    static Expected<ConversationEvent, std::string> fromJson(const nlohmann::json& json);
    /// A list decoded together fails as a whole.
    static Expected<std::vector<ConversationEvent>, std::string> listFromJson(const nlohmann::json& json);
    /// The JSON object; absent optional fields are left out.
    nlohmann::json toJson() const;
    /// Compact JSON with keys in ascending code-point order: the bytes digests and batch sizes are taken
    /// over.
    std::string canonicalJson() const;

    friend bool operator==(const ConversationEvent&, const ConversationEvent&) = default;
};

}  // namespace vexilo::account
