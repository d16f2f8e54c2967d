/// \file
/// The sidebar's conversation records: every loaded or newly translated message of the selected chat, as
/// the account's conversation capture queues it for upload.
#include <cmath>

#include "account/cache/SharedTranslationCache.h"
#include "app/whatsapp/history/HistoryText.h"
#include "app/whatsapp/history/WhatsAppHistorySidebar.h"
#include "common/Graphemes.h"

namespace vexilo::whatsapp {
namespace {

constexpr std::size_t kIdentifierCharacters = 300;
constexpr std::size_t kTitleCharacters = 200;
/// 2^63: the first value past the signed 64-bit range.
constexpr double kSecondsLimit = 9223372036854775808.0;

/// Valid UTF-8, cut to its first `characters` user-perceived characters.
std::string cut(std::string_view text, std::size_t characters) {
    return std::string(common::graphemePrefix(historytext::validUtf8(text), characters));
}

/// The message's Unix time in whole seconds; nothing for a date no signed 64-bit count holds.
std::optional<std::int64_t> sentAt(const WhatsAppHistoryMessage& message) {
    const double seconds = std::trunc(message.unixDate());
    if (!std::isfinite(seconds) || seconds < -kSecondsLimit || seconds >= kSecondsLimit) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(seconds);
}

}  // namespace

void WhatsAppHistorySidebar::captureMessages(const std::vector<WhatsAppHistoryMessage>& messages) {
    if (!selected_) {
        return;
    }
    const auto target = nativeLanguage();
    const auto conversation = cut(selected_->id(), kIdentifierCharacters);
    const auto title = cut(selected_->title(), kTitleCharacters);
    std::vector<common::JsonObject> records;
    for (const auto& message : messages) {
        if (!message.translatable() && !message.incomingVoice()) {
            continue;
        }
        // A made-up time would misdate the conversation: such a message is left out.
        const auto seconds = sentAt(message);
        if (!seconds) {
            continue;
        }
        const auto id = message.id();
        const auto translated = translations_.find(id);
        std::string translation = translated != translations_.end() ? translated->second : std::string();
        std::optional<std::string> original;
        if (message.fromMe) {
            // Sent through translate-then-send: the user typed this, WhatsApp holds what was sent.
            original = store_->sharedCache().readOutgoingMessage(message.text, message.stanza, target,
                                                                 message.unixDate());
            if (original) {
                translation = message.text;
            }
        }
        if (!original) {
            const auto transcript = transcripts_.find(id);
            original = transcript != transcripts_.end() ? transcript->second : message.text;
        }
        if (original->empty()) {
            continue;
        }
        const auto canonical = account::SharedTranslationCache::canonicalMessageID(message.stanza);
        records.push_back({{"conversation_id", conversation},
                           {"message_id", cut(canonical.empty() ? id : canonical, kIdentifierCharacters)},
                           {"title", title},
                           {"channel", "whatsapp_desktop"},
                           {"speaker", message.fromMe ? "ours" : "customer"},
                           {"original", historytext::validUtf8(*original)},
                           {"translation", historytext::validUtf8(translation)},
                           {"source_language", "auto"},
                           {"target_language", historytext::validUtf8(target)},
                           {"sent_at", *seconds},
                           {"confirmed", true}});
    }
    if (onCapture_) {
        onCapture_(records, account::SharedTranslationCache::accountDirectory().filename().string());
    }
}

}  // namespace vexilo::whatsapp
