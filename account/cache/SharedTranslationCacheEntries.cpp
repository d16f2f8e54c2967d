/// \file
/// What the cache stores: text translations, voice results with their transcripts, and the originals of
/// outgoing messages with their bindings to message identifiers. Composite operations take the lock once per
/// read or save; the generation guard keeps results computed before a clear out of the store.
#include <set>

#include "account/cache/CacheKeys.h"
#include "account/cache/CacheRecords.h"
#include "account/cache/SharedTranslationCache.h"

namespace vexilo::account {

using cacherecords::OutgoingRecord;

// The key is built from the original and the target language only, so a later save for the same
// pair replaces the stored translation.
std::optional<std::string> SharedTranslationCache::readText(std::string_view original,
                                                            std::string_view target) {
    return read(textKey(original, target));
}

// Takes the translation first and the original it is keyed by second.
void SharedTranslationCache::saveText(std::string_view translation, std::string_view original,
                                      std::string_view target, std::optional<std::int64_t> generation) {
    save(translation, textKey(original, target), generation);
}

// Only a hit reaches the decoder; a miss returns nothing without decoding.
std::optional<SharedTranslationCache::Voice> SharedTranslationCache::readVoice(std::string_view messageID,
                                                                               std::string_view target) {
    const auto stored = read(voiceKey(messageID, target));
    return stored ? cacherecords::decodeVoice(*stored) : std::nullopt;
}

// Keyed by message identifier alone, so one transcript serves every target language; its
// translation is empty because saveVoice clears it before storing.
std::optional<SharedTranslationCache::Voice> SharedTranslationCache::readTranscript(
    std::string_view messageID) {
    const auto stored = read(cachekeys::transcriptKey(messageID));
    return stored ? cacherecords::decodeVoice(*stored) : std::nullopt;
}

void SharedTranslationCache::saveVoice(std::string_view messageID, std::string_view original,
                                       std::optional<std::string_view> sourceLanguage,
                                       std::string_view translation, std::string_view target,
                                       std::optional<std::int64_t> generation) {
    // Identifiers that reduce to nothing, such as "   " or "true_a_", would all map to one voice
    // key and one transcript key, so nothing is stored for them.
    if (canonicalMessageID(messageID).empty()) {
        return;
    }
    // The source language is copied into an owned string because the view need not outlive the
    // call.
    Voice voice{.original = std::string(original),
                .sourceLanguage = sourceLanguage ? std::optional<std::string>(*sourceLanguage) : std::nullopt,
                .translation = std::string(translation)};
    save(cacherecords::encodeVoice(voice), voiceKey(messageID, target), generation);
    // Clearing the translation before the second encoding leaves a transcript record that does not
    // depend on the target language.
    voice.translation.clear();
    save(cacherecords::encodeVoice(voice), cachekeys::transcriptKey(messageID), generation);
    // Lets a later text lookup of the transcript find its translation.
    save(translation, textKey(original, target), generation);
}

void SharedTranslationCache::saveOutgoing(std::string_view original, std::string_view sent,
                                          std::string_view chat, std::string_view sourceLanguage,
                                          std::int64_t generation, std::optional<UnixSeconds> createdAt) {
    // Any empty field or an original longer than kMaximumValueBytes stores nothing.
    if (sent.empty() || chat.empty() || sourceLanguage.empty() || original.empty() ||
        original.size() > kMaximumValueBytes) {
        return;
    }
    // Without a given creation time the record is stamped with now().
    OutgoingRecord record{.original = std::string(original), .created = createdAt.value_or(now())};
    // The stored list is read whatever its age, and every append renews it, so a list in use never expires.
    save({}, cachekeys::outgoingListKey(chat, sourceLanguage, sent), generation,
         [&](const std::optional<std::string>& existing) {
             // The callback builds the stored value from whatever list is already there; the
             // cutoff passed along is now() minus ttl_'s count.
             return cacherecords::appendOutgoing(existing, std::move(record), now() - ttl_.count());
         });
}

// The list is looked up with `target` in the language slot where saveOutgoing put its source
// language, so callers pass that same language here.
std::optional<std::string> SharedTranslationCache::readOutgoing(std::string_view sent, std::string_view chat,
                                                                std::string_view target,
                                                                std::optional<std::string_view> messageID,
                                                                std::optional<UnixSeconds> createdAt) {
    const auto listKey = cachekeys::outgoingListKey(chat, target, sent);
    const auto startGeneration = generation();  // before reading, so a clear in between discards the binding
    const bool bindsMessage = messageID && !messageID->empty();
    // Built from the identifier exactly as given, not its canonical form.
    const auto messageKey = bindsMessage ? cachekeys::outgoingMessageKey(listKey, *messageID) : std::string();
    if (bindsMessage) {
        // A binding found here returns directly, so each message keeps the original first chosen
        // for it even if the list grows later.
        if (auto bound = read(messageKey)) {
            return bound;
        }
    }
    const auto list = read(listKey);
    // A stored list that does not decode counts as a miss.
    const auto records = list ? cacherecords::decodeOutgoing(*list) : std::nullopt;
    if (!records) {
        return std::nullopt;
    }
    auto chosen = cacherecords::chooseOriginal(*records, createdAt);
    if (chosen && bindsMessage) {
        // Saving under the generation read at the start makes a clear that happened meanwhile
        // discard this binding.
        save(*chosen, messageKey, startGeneration);
    }
    return chosen;
}

std::optional<std::string> SharedTranslationCache::readOutgoingMessage(std::string_view sent,
                                                                       std::string_view messageID,
                                                                       std::string_view target,
                                                                       std::optional<UnixSeconds> createdAt) {
    // Same guard as saveVoice: an empty canonical identifier would share one stanza key with every
    // other empty one.
    if (canonicalMessageID(messageID).empty()) {
        return std::nullopt;
    }
    const auto stanza = read(outgoingStanzaKey(sent, messageID, target));
    const auto records = stanza ? cacherecords::decodeOutgoing(*stanza) : std::nullopt;
    return records ? cacherecords::chooseOriginal(*records, createdAt) : std::nullopt;
}

// Copies the stored list unchanged under a stanza key built from the sent text, message identifier
// and language, without the chat, so readOutgoingMessage can find it with no chat at hand.
bool SharedTranslationCache::bindOutgoingMessage(std::string_view sent, std::string_view chat,
                                                 std::string_view messageID, std::string_view target,
                                                 std::int64_t generation) {
    if (canonicalMessageID(messageID).empty() || chat.empty()) {
        return false;
    }
    const auto list = read(cachekeys::outgoingListKey(chat, target, sent));
    const auto records = list ? cacherecords::decodeOutgoing(*list) : std::nullopt;
    if (!records) {
        return false;
    }
    // The views point into `records`, which outlives the set.
    std::set<std::string_view> originals;
    for (const auto& record : *records) {
        originals.insert(record.original);
    }
    // For example two records both holding "hi" bind, while "hi" and "hey" do not; an empty list
    // gives a size of zero and also fails.
    if (originals.size() != 1) {
        return false;  // several originals make the sent text ambiguous
    }
    save(*list, outgoingStanzaKey(sent, messageID, target), generation);
    return true;
}

}  // namespace vexilo::account
