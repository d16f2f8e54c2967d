/// \file
/// The WhatsApp database fixtures, written through the platform's SQLite layer.
#include "WhatsAppDatabaseBuilder.h"

#include <stdexcept>

#include "vexilo/platform/Sqlite.h"

namespace vexilo::testing {
namespace {

using platform::sqlite::Connection;
using platform::sqlite::Value;

// Only the tables and columns the fixtures fill are created. IF NOT EXISTS lets the same script
// run again on an existing file without error.
constexpr const char* kChatStorageSchema =
    "CREATE TABLE IF NOT EXISTS Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR(255), Z_PLIST "
    "BLOB);"
    "CREATE TABLE IF NOT EXISTS ZWACHATSESSION (Z_PK INTEGER PRIMARY KEY, ZCONTACTJID VARCHAR, ZPARTNERNAME "
    "VARCHAR, ZREMOVED INTEGER, ZLASTMESSAGEDATE TIMESTAMP);"
    "CREATE TABLE IF NOT EXISTS ZWAMESSAGE (Z_PK INTEGER PRIMARY KEY, ZSTANZAID VARCHAR, ZTEXT VARCHAR, "
    "ZISFROMME INTEGER, ZMESSAGEDATE TIMESTAMP, ZMESSAGETYPE INTEGER, ZMEDIAITEM INTEGER, ZCHATSESSION "
    "INTEGER);"
    "CREATE TABLE IF NOT EXISTS ZWAMEDIAITEM (Z_PK INTEGER PRIMARY KEY, ZMEDIALOCALPATH VARCHAR, "
    "ZMOVIEDURATION FLOAT);";
constexpr const char* kContactsSchema =
    "CREATE TABLE IF NOT EXISTS ZWAADDRESSBOOKCONTACT (Z_PK INTEGER PRIMARY KEY, ZWHATSAPPID VARCHAR, ZLID "
    "VARCHAR, ZFULLNAME VARCHAR, ZBUSINESSNAME VARCHAR);";

// Every helper below opens and drops its own private connection per call. A failed open becomes a
// runtime_error carrying the platform's message.
Connection openOrThrow(const std::filesystem::path& file) {
    auto connection = Connection::openPrivate(file);
    if (!connection) {
        throw std::runtime_error("fixture database: " + connection.error().message);
    }
    return std::move(*connection);
}

// Accepts any result that tests as bool and exposes error().message, and turns a failure into a
// runtime_error.
template <class Result>
void check(const Result& result) {
    if (!result) {
        throw std::runtime_error("fixture database: " + result.error().message);
    }
}

/// NULL for nothing, else the text.
std::string literal(const std::optional<std::string>& text) {
    if (!text) {
        return "NULL";
    }
    // Each single quote inside the text is doubled, SQL's escape, so O'Brien becomes 'O''Brien'.
    std::string quoted = "'";
    for (const char c : *text) {
        quoted += c;
        if (c == '\'') {
            quoted += '\'';
        }
    }
    return quoted + "'";
}

// The row id is read on the same connection that inserted, since last_insert_rowid() is per
// connection. A NULL result parses as 0.
std::int64_t insert(const std::filesystem::path& file, const std::string& sql) {
    auto connection = openOrThrow(file);
    check(connection.executeScript(sql));
    const auto id = connection.queryText("SELECT last_insert_rowid()");
    check(id);
    return std::stoll(id->value_or("0"));
}

// Applies the schema, then sets the journal mode on the file. WAL mode is recorded in the database
// file, so later connections open in that mode.
void prepare(const std::filesystem::path& file, const char* schema,
             WhatsAppDatabaseBuilder::Journal journal) {
    auto connection = openOrThrow(file);
    check(connection.executeScript(schema));
    check(connection.executeScript(journal == WhatsAppDatabaseBuilder::Journal::writeAheadLog
                                       ? "PRAGMA journal_mode=WAL"
                                       : "PRAGMA journal_mode=DELETE"));
}

}  // namespace

// Directories are created first, so a nested container path works. The metadata row is inserted
// only after the schema exists.
WhatsAppDatabaseBuilder::WhatsAppDatabaseBuilder(std::filesystem::path container, Journal journal,
                                                 std::optional<std::string> uuid)
    : container_(std::move(container)), journal_(journal) {
    std::filesystem::create_directories(container_);
    prepare(chatStorage(), kChatStorageSchema, journal_);
    execute("INSERT INTO Z_METADATA (Z_VERSION, Z_UUID) VALUES (1, " + literal(uuid) + ")");
}

std::int64_t WhatsAppDatabaseBuilder::addChat(const Chat& chat) {
    return insert(chatStorage(),
                  "INSERT INTO ZWACHATSESSION (ZCONTACTJID, ZPARTNERNAME, ZREMOVED, ZLASTMESSAGEDATE) "
                  "VALUES (" +
                      literal(chat.jid) + ", " + literal(chat.name) + ", " + (chat.removed ? "1" : "0") +
                      ", " + std::to_string(chat.lastMessageDate) + ")");
}

// With a media path set, the media row is inserted first so its Z_PK can fill ZMEDIAITEM. Without
// one the column is NULL.
std::int64_t WhatsAppDatabaseBuilder::addMessage(const Message& message) {
    std::string media = "NULL";
    if (message.mediaPath) {
        media = std::to_string(
            insert(chatStorage(), "INSERT INTO ZWAMEDIAITEM (ZMEDIALOCALPATH, ZMOVIEDURATION) VALUES (" +
                                      literal(message.mediaPath) + ", " +
                                      std::to_string(message.mediaDuration) + ")"));
    }
    return insert(
        chatStorage(),
        "INSERT INTO ZWAMESSAGE (ZSTANZAID, ZTEXT, ZISFROMME, ZMESSAGEDATE, ZMESSAGETYPE, ZMEDIAITEM, "
        "ZCHATSESSION) VALUES (" +
            literal(message.stanza) + ", " + literal(message.text) + ", " + (message.fromMe ? "1" : "0") +
            ", " + std::to_string(message.date) + ", " + std::to_string(message.type) + ", " + media + ", " +
            std::to_string(message.chat) + ")");
}

// Preparing on every add creates the contacts file at the first contact; later calls find the
// tables and only set the journal mode again.
void WhatsAppDatabaseBuilder::addContact(const Contact& contact) {
    prepare(contacts(), kContactsSchema, journal_);
    executeOnContacts(
        "INSERT INTO ZWAADDRESSBOOKCONTACT (ZWHATSAPPID, ZLID, ZFULLNAME, ZBUSINESSNAME) VALUES (" +
        literal(contact.whatsAppID) + ", " + literal(contact.lid) + ", " + literal(contact.fullName) + ", " +
        literal(contact.businessName) + ")");
}

void WhatsAppDatabaseBuilder::execute(const std::string& sql) {
    auto connection = openOrThrow(chatStorage());
    check(connection.executeScript(sql));
}

void WhatsAppDatabaseBuilder::executeOnContacts(const std::string& sql) {
    auto connection = openOrThrow(contacts());
    // The schema is applied here too, so raw statements work even before any addContact. Only
    // prepare() sets the journal mode.
    check(connection.executeScript(kContactsSchema));
    check(connection.executeScript(sql));
}

}  // namespace vexilo::testing
