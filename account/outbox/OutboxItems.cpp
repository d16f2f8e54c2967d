/// \file
/// JSON form of the outbox entries.
#include "account/outbox/OutboxItems.h"

#include <nlohmann/json.hpp>

#include "common/Json.h"

namespace vexilo::account {
namespace {

// The nested event is decoded through the reader as a record. `created` is accepted as any JSON
// number.
Expected<ConversationOutbox::Item, std::string> decodeItem(const nlohmann::json& json) {
    common::RecordReader read(json, "ConversationOutbox.Item");
    ConversationOutbox::Item item{
        .event = read.record<ConversationEvent>("event"),
        .digest = read.string("digest"),
        .created = read.number("created"),
    };
    if (read.failed()) {
        return Unexpected(read.error());
    }
    return item;
}

}  // namespace

// The nlohmann object sorts entry keys and each item's fields, so the same queue always encodes to
// the same bytes.
std::string encodeOutboxItems(const ConversationOutbox::Items& items) {
    nlohmann::json json = nlohmann::json::object();
    for (const auto& [key, item] : items) {
        json[key] = {{"created", item.created}, {"digest", item.digest}, {"event", item.event.toJson()}};
    }
    return common::compactJson(json);
}

Expected<ConversationOutbox::Items, std::string> decodeOutboxItems(std::string_view plaintext) {
    // With exceptions disabled, invalid JSON yields a discarded value instead of throwing. Arrays
    // and scalars are rejected as well.
    const auto json = nlohmann::json::parse(plaintext, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return Unexpected(std::string("not a JSON object"));
    }
    ConversationOutbox::Items items;
    for (const auto& [key, value] : json.items()) {
        auto item = decodeItem(value);
        if (!item) {
            // The first bad entry fails the whole text, with its key as a prefix. No partial queue
            // is returned.
            return Unexpected("[" + key + "] " + item.error());
        }
        // Keys are taken as they stand and are not recomputed from the events.
        items.emplace(key, std::move(item).value());
    }
    return items;
}

}  // namespace vexilo::account
