/// \file
/// The sidebar's connection to an SQLite file, WhatsApp's or its own cache, on the platform's SQLite layer,
/// with every failure told as the history error the sidebar shows: an open that fails, a statement that
/// cannot be prepared (another database layout) and one that fails while it runs (a locked database).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "app/whatsapp/history/WhatsAppHistoryError.h"
#include "vexilo/platform/Expected.h"
#include "vexilo/platform/Sqlite.h"

namespace vexilo::whatsapp {

class HistorySQLite {
  public:
    /// How long a statement waits for another process's lock before it fails as `busy`.
    static constexpr std::chrono::milliseconds kBusyTimeout{400};

    /// Read-only: an existing file, opened so that no statement can write (`unavailable` when it cannot be
    /// opened, `busy` when writes cannot be switched off). Otherwise read-write, creating a 0600 file when
    /// missing (`cache` when it cannot be opened).
    static Expected<HistorySQLite, WhatsAppHistoryError> open(const std::filesystem::path& file,
                                                              bool readOnly);

    /// Runs statements without parameters; any failure is `busy`.
    Expected<void, WhatsAppHistoryError> execute(const std::string& sql);

    /// Called for every row; an error ends the query with that error.
    using Row = std::function<Expected<void, WhatsAppHistoryError>(const platform::sqlite::Statement& row)>;
    /// Prepares `sql` (`schema` when it cannot be), binds `strings` to the first parameters and `integers` to
    /// the ones after them, and steps through its rows (`busy` when a step fails).
    Expected<void, WhatsAppHistoryError> query(std::string_view sql,
                                               std::initializer_list<std::string_view> strings,
                                               std::initializer_list<std::int64_t> integers, const Row& row);

    /// A text column of the current row, empty for NULL.
    static std::string string(const platform::sqlite::Statement& row, int column);

  private:
    explicit HistorySQLite(platform::sqlite::Connection connection) : connection_(std::move(connection)) {}

    platform::sqlite::Connection connection_;
};

}  // namespace vexilo::whatsapp
