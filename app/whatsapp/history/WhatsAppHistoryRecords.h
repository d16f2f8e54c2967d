/// \file
/// The values that carry WhatsApp's history through the sidebar: one chat, one message with its derived
/// identity and tests, and the result of one database read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vexilo::whatsapp {

/// One chat of WhatsApp's database.
struct WhatsAppHistorySession {
    std::int64_t rowID = 0;            ///< ZWACHATSESSION.Z_PK
    std::string jid;                   ///< the chat partner's or group's identifier; may be empty
    std::string name;                  ///< the partner name WhatsApp stored; may be empty
    std::vector<std::string> aliases;  ///< the contact's names in WhatsApp's address book

    /// The JID, or "session:" and the row id when there is none.
    std::string id() const;
    /// The first alias, else the partner name, else the JID.
    std::string title() const;
    /// The title and a tag that tells chats of one title apart: " · " and the last six characters of the
    /// JID's user part, or "#" and the row id without a JID.
    std::string choiceLabel() const;

    friend bool operator==(const WhatsAppHistorySession&, const WhatsAppHistorySession&) = default;
};

/// One message row.
struct WhatsAppHistoryMessage {
    std::int64_t rowID = 0;  ///< ZWAMESSAGE.Z_PK
    std::string stanza;      ///< WhatsApp's own message identifier; may be empty
    std::string text;        ///< may be empty; bytes as stored, not necessarily UTF-8
    bool fromMe = false;
    double date = 0;           ///< seconds since 2001-01-01 00:00:00 UTC
    int type = 0;              ///< WhatsApp's message kind
    std::string mediaPath;     ///< the joined media row's local path; empty without one
    std::string mediaVersion;  ///< the audio file's fingerprint for an incoming voice message
    double mediaDuration = 0;  ///< seconds

    /// The row id in decimal, ":" and the stanza; the key of the snapshot's maps.
    std::string id() const;
    /// Received as a voice note, or as a file with an audio extension.
    bool incomingVoice() const;
    /// A text kind with text left after trimming white space.
    bool translatable() const;
    /// The text, or a placeholder that says what kind of message it is.
    std::string displayText() const;
    /// The digest of what the message holds; every cache key of the message includes it.
    std::string sourceHash() const;
    /// `date` in seconds since 1970.
    double unixDate() const;

    friend bool operator==(const WhatsAppHistoryMessage&, const WhatsAppHistoryMessage&) = default;
};

/// The result of one read.
struct WhatsAppHistorySnapshot {
    std::string namespaceID;                       ///< 64 hex digits naming the database
    std::vector<WhatsAppHistorySession> sessions;  ///< most recent first, aliases filled
    std::optional<WhatsAppHistorySession> selected;
    bool ambiguous = false;                         ///< no chat chosen because two or more matched
    std::vector<WhatsAppHistoryMessage> messages;   ///< the chosen chat's newest, oldest first
    std::map<std::string, std::string> cached;      ///< message id → known translation
    std::map<std::string, std::string> recognized;  ///< message id → known voice transcript
};

}  // namespace vexilo::whatsapp
