/// \file
/// JSON form of a conversation event.
#include "account/outbox/ConversationEvent.h"

#include "common/Json.h"

namespace vexilo::account {

// Every field is read before anything is checked, because the reader records failures instead of
// stopping. The event is therefore built even from bad input and is thrown away only at the check
// below.
Expected<ConversationEvent, std::string> ConversationEvent::fromJson(const nlohmann::json& json) {
    common::RecordReader read(json, "ConversationEvent");
    ConversationEvent event{
        .conversationId = read.string("conversation_id"),
        .messageId = read.string("message_id"),
        .title = read.string("title"),
        .channel = read.string("channel"),
        .speaker = read.string("speaker"),
        .original = read.string("original"),
        .translation = read.string("translation"),
        .sourceLanguage = read.string("source_language"),
        .targetLanguage = read.string("target_language"),
        .sentAt = read.optionalInteger("sent_at"),
        .organizationId = read.optionalString("organization_id"),
        .confirmed = read.boolean("confirmed"),
    };
    if (read.failed()) {
        return Unexpected{read.error()};
    }
    return event;
}

// Decoding a list is left wholly to decodeRecords. The test below shows that one bad element, or
// an object passed in place of an array, fails the whole call.
Expected<std::vector<ConversationEvent>, std::string> ConversationEvent::listFromJson(
    const nlohmann::json& json) {
    return common::decodeRecords<ConversationEvent>(json);
}

// nlohmann::json keeps object keys in a std::map by default. The keys are therefore sorted however
// they are listed here, and canonicalJson depends on that.
nlohmann::json ConversationEvent::toJson() const {
    nlohmann::json json{
        {"conversation_id", conversationId},
        {"message_id", messageId},
        {"title", title},
        {"channel", channel},
        {"speaker", speaker},
        {"original", original},
        {"translation", translation},
        {"source_language", sourceLanguage},
        {"target_language", targetLanguage},
        {"confirmed", confirmed},
    };
    // Optional fields are added only when they hold a value, so an absent one is left out rather
    // than written as null. fromJson accepts either form.
    if (sentAt) {
        json["sent_at"] = *sentAt;
    }
    if (organizationId) {
        json["organization_id"] = *organizationId;
    }
    return json;
}

std::string ConversationEvent::canonicalJson() const {
    return common::compactJson(toJson());
}

}  // namespace vexilo::account
