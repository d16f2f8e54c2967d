/// \file
/// The history connection's error mapping.
#include "app/whatsapp/history/HistorySQLite.h"

namespace vexilo::whatsapp {

using platform::sqlite::Connection;

// A failed read-only open is `unavailable` (WhatsApp's file), a failed read-write open is `cache`.
// The busy timeout is set before any statement runs.
Expected<HistorySQLite, WhatsAppHistoryError> HistorySQLite::open(const std::filesystem::path& file,
                                                                  bool readOnly) {
    auto opened = readOnly ? Connection::openReadOnly(file) : Connection::openPrivate(file);
    if (!opened) {
        return Unexpected(readOnly ? WhatsAppHistoryError::unavailable : WhatsAppHistoryError::cache);
    }
    HistorySQLite database(std::move(*opened));
    (void)database.connection_.setBusyTimeout(kBusyTimeout);
    // If query_only cannot be set, the database is not handed out, and its connection goes with
    // the local object.
    if (readOnly && !database.connection_.executeScript("PRAGMA query_only=ON")) {
        return Unexpected(WhatsAppHistoryError::busy);
    }
    return database;
}

Expected<void, WhatsAppHistoryError> HistorySQLite::execute(const std::string& sql) {
    // executeScript reports success or failure only, so every failure here becomes `busy`.
    if (!connection_.executeScript(sql)) {
        return Unexpected(WhatsAppHistoryError::busy);
    }
    return {};
}

Expected<void, WhatsAppHistoryError> HistorySQLite::query(std::string_view sql,
                                                          std::initializer_list<std::string_view> strings,
                                                          std::initializer_list<std::int64_t> integers,
                                                          const Row& row) {
    auto statement = connection_.prepare(sql);
    if (!statement) {
        // Preparing reads the schema, so a database locked by WhatsApp fails here too; that is no other
        // layout.
        return Unexpected(statement.error().busy ? WhatsAppHistoryError::busy : WhatsAppHistoryError::schema);
    }
    // SQLite parameters count from 1. Strings take the first ones and integers continue;
    // kMessages, with no strings and integers {chat, limit}, binds ?1 and ?2.
    int index = 1;
    for (const auto text : strings) {
        statement->bind(index++, text);
    }
    for (const auto integer : integers) {
        statement->bind(index++, integer);
    }
    while (true) {
        // Three outcomes: an error (busy), false when the rows are done, or true with a current
        // row.
        const auto stepped = statement->step();
        if (!stepped) {
            return Unexpected(WhatsAppHistoryError::busy);
        }
        if (!*stepped) {
            return {};
        }
        // A callback error ends the loop at once, leaving later rows unread, and is returned as it
        // stands.
        if (auto handled = row(*statement); !handled) {
            return handled;
        }
    }
}

// The column is copied into an owned string.
std::string HistorySQLite::string(const platform::sqlite::Statement& row, int column) {
    return std::string(row.text(column));
}

}  // namespace vexilo::whatsapp
