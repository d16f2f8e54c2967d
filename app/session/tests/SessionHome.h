/// \file
/// The session tests' own home (an isolated home with the account scope preference), and files the engine
/// refuses.
#pragma once

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "TemporaryFolder.h"
#include "vexilo/platform/PreferencesStore.h"

namespace vexilo::session::testing {

class SessionHome {
  public:
    const std::filesystem::path& path() const { return home_.path(); }
    /// Where the application keeps its per-account folders.
    std::filesystem::path supportFolder() const { return home_.dataHome() / "Vexilo"; }

    /// Writes the preference that names the signed-in account's folder.
    void setScope(const nlohmann::json& scope) const {
        if (!platform::PreferencesStore::named(platform::kAppPreferencesDomain)
                 .set("platformAccountScope", scope)) {
            throw std::runtime_error("cannot write the account scope");
        }
    }

  private:
    vexilo::testing::IsolatedHome home_;
};

using vexilo::testing::modeOf;

/// A conversation database of a later version, which the engine refuses to open.
inline void writeFutureDatabase(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    sqlite3* database = nullptr;
    const bool opened = sqlite3_open(path.c_str(), &database) == SQLITE_OK;
    const bool written = opened && sqlite3_exec(database, "CREATE TABLE future(x); PRAGMA user_version=2;",
                                                nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(database);
    if (!written) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

}  // namespace vexilo::session::testing
