/// \file
/// The derived values of the history records.
#include "app/whatsapp/history/WhatsAppHistoryRecords.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "account/cache/CacheKeys.h"
#include "app/whatsapp/history/HistoryText.h"
#include "app/whatsapp/history/WhatsAppFacts.h"
#include "common/Graphemes.h"
#include "common/WhiteSpace.h"

namespace vexilo::whatsapp {
namespace {

/// The first piece of the JID between "@" signs that is not empty.
std::string_view userPart(std::string_view jid) {
    // Walks the pieces between "@" signs, clamping find's npos to the end, and `<=` lets the last
    // piece be checked too. For "@@abc@s" the pieces at 0 and 1 are empty and "abc" is returned.
    // An empty JID, or one made only of "@", gives an empty view.
    std::size_t start = 0;
    while (start <= jid.size()) {
        const auto end = std::min(jid.find('@', start), jid.size());
        if (end > start) {
            return jid.substr(start, end - start);
        }
        start = end + 1;
    }
    return {};
}

bool hasAudioExtension(const std::string& path) {
    auto extension = std::filesystem::path(path).extension().string();
    if (extension.empty()) {
        return false;
    }
    // extension() keeps the leading dot; it is dropped and the rest lowered before the lookup, so
    // "a.OGG" is looked up as "ogg" and a name without a dot never matches.
    extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(facts::kAudioExtensions.begin(), facts::kAudioExtensions.end(), extension) !=
           facts::kAudioExtensions.end();
}

}  // namespace

std::string WhatsAppHistorySession::id() const {
    // A chat without a JID and row id 42 gets "session:42", which cannot collide with a JID
    // containing "@".
    return jid.empty() ? "session:" + std::to_string(rowID) : jid;
}

std::string WhatsAppHistorySession::title() const {
    if (!aliases.empty()) {
        return aliases.front();
    }
    return name.empty() ? jid : name;
}

std::string WhatsAppHistorySession::choiceLabel() const {
    // Row 7 without a JID gets "#7"; with a JID the tag comes from its user part, so chats sharing
    // a title still differ.
    const std::string tag =
        jid.empty() ? "#" + std::to_string(rowID) : std::string(common::graphemeSuffix(userPart(jid), 6));
    return title() + " \u00B7 " + tag;
}

std::string WhatsAppHistoryMessage::id() const {
    return std::to_string(rowID) + ":" + stanza;
}

bool WhatsAppHistoryMessage::incomingVoice() const {
    if (fromMe) {
        return false;
    }
    // Outgoing messages are never incoming voice, whatever their type.
    if (type == facts::kVoiceNoteType) {
        return true;
    }
    return type == facts::kFileType && hasAudioExtension(mediaPath);
}

bool WhatsAppHistoryMessage::translatable() const {
    return std::find(facts::kTextTypes.begin(), facts::kTextTypes.end(), type) != facts::kTextTypes.end() &&
           !common::isBlank(text);
}

std::string WhatsAppHistoryMessage::displayText() const {
    if (translatable()) {
        return text;
    }
    // A voice note without a media path falls through to the non-text placeholder.
    if (type == facts::kVoiceNoteType && !mediaPath.empty()) {
        return "[语音消息]";
    }
    return mediaPath.empty() ? "[非文字消息]" : "[媒体消息]";
}

std::string WhatsAppHistoryMessage::sourceHash() const {
    const auto kind = std::to_string(type);
    if (incomingVoice()) {
        // An incoming voice note is keyed on its file and mediaVersion rather than its text, under
        // a fixed tag that keeps these digests apart from the text form; a replaced audio file
        // therefore yields a new hash.
        return account::cachekeys::digest({"incoming-voice-v1", kind, mediaPath, mediaVersion});
    }
    return account::cachekeys::digest({kind, text, mediaPath});
}

double WhatsAppHistoryMessage::unixDate() const {
    // Shifts WhatsApp's 2001-based seconds onto the Unix epoch.
    return date + facts::kReferenceDateUnixSeconds;
}

}  // namespace vexilo::whatsapp
