/// \file
/// What the chat-history sidebar relies on of WhatsApp Desktop's own files: their names, the tables and
/// columns it reads, the message kinds and the forms of its identifiers. WhatsApp owns these; nothing here
/// may change without WhatsApp changing first.
#pragma once

#include <array>
#include <string_view>

namespace vexilo::whatsapp::facts {

inline constexpr std::string_view kChatStorageFile = "ChatStorage.sqlite";
inline constexpr std::string_view kContactsFile = "ContactsV2.sqlite";
/// Relative media paths are tried below this folder of the container first, then below the container.
inline constexpr std::string_view kMediaFolder = "Message";

/// Message kinds (ZMESSAGETYPE).
inline constexpr int kVoiceNoteType = 3;
inline constexpr int kFileType = 8;
inline constexpr std::array<int, 5> kTextTypes = {0, 1, 2, 7, 8};
/// A file message whose lower-cased extension is one of these is an audio message.
inline constexpr std::array<std::string_view, 7> kAudioExtensions = {"opus", "ogg", "m4a", "mp3",
                                                                     "wav",  "aac", "caf"};

/// The server part of a phone-number account's JID, and of a contact's LID.
inline constexpr std::string_view kPhoneJidSuffix = "@s.whatsapp.net";
inline constexpr std::string_view kLidSuffix = "@lid";

/// Message dates count seconds from 2001-01-01 00:00:00 UTC; this many seconds after the Unix epoch.
inline constexpr double kReferenceDateUnixSeconds = 978'307'200;

/// The statements the reader runs, each touching only the tables and columns WhatsApp is known to have.
namespace statement {
inline constexpr std::string_view kIdentity = "SELECT Z_UUID FROM Z_METADATA LIMIT 1";
inline constexpr std::string_view kChats =
    "SELECT Z_PK,COALESCE(ZCONTACTJID,''),COALESCE(ZPARTNERNAME,'') FROM ZWACHATSESSION "
    "WHERE COALESCE(ZREMOVED,0)=0 ORDER BY ZLASTMESSAGEDATE DESC,Z_PK DESC LIMIT 20001";
inline constexpr std::string_view kContacts =
    "SELECT COALESCE(ZWHATSAPPID,''),COALESCE(ZLID,''),COALESCE(ZFULLNAME,''),COALESCE(ZBUSINESSNAME,'') "
    "FROM ZWAADDRESSBOOKCONTACT LIMIT 20001";
inline constexpr std::string_view kMessages =
    "SELECT m.Z_PK,COALESCE(m.ZSTANZAID,''),COALESCE(m.ZTEXT,''),m.ZISFROMME,COALESCE(m.ZMESSAGEDATE,0),"
    "COALESCE(m.ZMESSAGETYPE,0),COALESCE(a.ZMEDIALOCALPATH,''),COALESCE(a.ZMOVIEDURATION,0) "
    "FROM ZWAMESSAGE m LEFT JOIN ZWAMEDIAITEM a ON a.Z_PK=m.ZMEDIAITEM WHERE m.ZCHATSESSION=? "
    "ORDER BY m.ZMESSAGEDATE DESC,m.Z_PK DESC LIMIT ?";
}  // namespace statement

/// Each statement's LIMIT is one more than the rows accepted, so that a full result shows the overflow.
inline constexpr int kMaximumChats = 20'000;
inline constexpr int kMaximumContacts = 20'000;
inline constexpr int kMaximumMessages = 600;

}  // namespace vexilo::whatsapp::facts
