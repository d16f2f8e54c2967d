/// \file
/// What a read already knows of its messages: translations and transcripts from the shared cache and the
/// sidebar's own, with the originals the user typed before the overlay translated what was sent.
#include "account/cache/CacheKeys.h"
#include "app/whatsapp/history/WhatsAppHistoryStore.h"

namespace vexilo::whatsapp {
namespace {

/// A lookup of the own cache, whose failures count as nothing known.
std::optional<std::string> known(const Expected<std::optional<std::string>, WhatsAppHistoryError>& lookup) {
    return lookup ? *lookup : std::nullopt;
}

void setOrErase(std::map<std::string, std::string>& values, const std::string& key,
                std::optional<std::string> value) {
    if (value) {
        values[key] = std::move(*value);
    } else {
        values.erase(key);
    }
}

/// The keys the overlay records the chat's sent messages under: the session, then one per name it shows as.
std::vector<std::string> chatKeys(const WhatsAppHistorySession& session) {
    std::vector<std::string> keys{session.id()};
    std::vector<std::string> names{session.name};
    names.insert(names.end(), session.aliases.begin(), session.aliases.end());
    for (const auto& name : names) {
        if (!name.empty()) {
            keys.push_back("desktop:" + account::historyHash(name));
        }
    }
    return keys;
}

}  // namespace

void WhatsAppHistoryStore::fillFromCaches(WhatsAppHistorySnapshot& snapshot, std::string_view target) {
    // Writing back only into a cache that was never cleared: a clear must not be undone by old results.
    const bool writeBack = sharedCache_->generation() == 0;
    const Scope scope{snapshot.namespaceID, snapshot.selected->id()};
    for (const auto& message : snapshot.messages) {
        if (message.incomingVoice()) {
            fillVoice(snapshot, scope, message, target, writeBack);
        } else if (message.translatable()) {
            fillText(snapshot, scope, message, target, writeBack);
        }
    }
}

void WhatsAppHistoryStore::fillVoice(WhatsAppHistorySnapshot& snapshot, const Scope& scope,
                                     const WhatsAppHistoryMessage& message, std::string_view target,
                                     bool writeBack) {
    const auto key = message.id();
    const bool sameAudio = sharedVoiceVersionMatches(scope, message);
    const bool shared = sameAudio && !message.stanza.empty();
    std::optional<account::SharedTranslationCache::Voice> voice;
    if (shared) {
        voice = sharedCache_->readVoice(message.stanza, target);
    }
    if (voice) {
        snapshot.recognized[key] = voice->original;
        snapshot.cached[key] = voice->translation;
    } else {
        auto transcribed = known(transcript(scope, message));
        if (!transcribed && shared) {
            if (const auto sharedTranscript = sharedCache_->readTranscript(message.stanza)) {
                transcribed = sharedTranscript->original;
            }
        }
        setOrErase(snapshot.recognized, key, std::move(transcribed));
        setOrErase(snapshot.cached, key, known(translation(scope, message, target)));
    }
    const auto recognized = snapshot.recognized.find(key);
    const auto cached = snapshot.cached.find(key);
    if (writeBack && recognized != snapshot.recognized.end() && cached != snapshot.cached.end() &&
        !message.stanza.empty()) {
        sharedCache_->saveVoice(message.stanza, recognized->second, std::nullopt, cached->second, target, 0);
        (void)saveSharedVoiceVersion(scope, message);
    }
}

void WhatsAppHistoryStore::fillText(WhatsAppHistorySnapshot& snapshot, const Scope& scope,
                                    const WhatsAppHistoryMessage& message, std::string_view target,
                                    bool writeBack) {
    const auto key = message.id();
    if (message.fromMe) {
        const double sentAt = message.unixDate();
        auto typed = sharedCache_->readOutgoingMessage(message.text, message.stanza, target, sentAt);
        if (!typed) {
            for (const auto& chat : chatKeys(*snapshot.selected)) {
                typed = sharedCache_->readOutgoing(message.text, chat, target, key, sentAt);
                if (typed) {
                    break;
                }
            }
        }
        if (typed) {
            snapshot.cached[key] = std::move(*typed);
            return;
        }
    }
    auto translated = sharedCache_->readText(message.text, target);
    if (!translated) {
        translated = known(translation(scope, message, target));
    }
    setOrErase(snapshot.cached, key, std::move(translated));
    if (const auto cached = snapshot.cached.find(key); writeBack && cached != snapshot.cached.end()) {
        sharedCache_->saveText(cached->second, message.text, target, 0);
    }
}

}  // namespace vexilo::whatsapp
