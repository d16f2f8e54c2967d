// The conversation store: one SQLite database per account folder with the settings row and every turn.
#pragma once

#include <optional>
#include <string>

#include "Records.h"
#include "Result.h"
#include "Settings.h"
#include "vexilo/platform/Sqlite.h"

namespace vexilo::core {

class Store {
  public:
    // Opens or creates the database; a database of a newer format is refused and left untouched.
    static Result<Store> open(const std::string& path);

    // The stored settings, validated, or the defaults when there is no row (nothing is written then).
    Result<Settings> settings();

    // Validates, then inserts or replaces the single settings row.
    Result<void> saveSettings(const Settings& settings);

    // Inserts a turn, or updates the texts of the stored one (keeping its row and start time).
    Result<void> saveTurn(const Turn& turn);

    // The session of the most recently inserted turn, if any.
    Result<std::optional<std::string>> latestSession();

    // The plain-text export of one session, every epoch included.
    Result<std::string> exportText(const std::string& sessionId);

  private:
    using Connection = platform::sqlite::Connection;
    using Statement = platform::sqlite::Statement;

    Store(Connection connection, Statement writeTurn)
        : connection_(std::move(connection)), writeTurn_(std::move(writeTurn)) {}

    Connection connection_;
    Statement writeTurn_;
};

}  // namespace vexilo::core
