/// \file
/// Typed preferences shared between Vexilo processes: one JSON object per store file, values keep their JSON
/// type, every write is a locked read-modify-write replaced atomically (0600).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "vexilo/platform/Expected.h"

namespace vexilo::platform {

/// The preferences domain shared by the main application and the browser host.
inline constexpr std::string_view kAppPreferencesDomain = "app.vexilo.macos";

/// Why a write left the store as it was.
enum class PreferencesError {
    FolderUnavailable,  ///< the preferences folder could not be created
    LockUnavailable,    ///< the lock file could not be opened or locked
    ReadFailed,         ///< the store exists but could not be read
    SetAsideFailed,     ///< the store is not a JSON object and could not be kept aside
    WriteFailed,        ///< the new contents could not be written or put in place
};

class PreferencesStore {
  public:
    /// A store kept in `file`; the folder is created (0700) on the first write.
    explicit PreferencesStore(std::filesystem::path file);

    /// The store `name` (such as "app.vexilo.macos") as "<name>.json" in the preferences folder,
    /// resolved now, so a later change of XDG_CONFIG_HOME does not move an existing store.
    static PreferencesStore named(std::string_view name);

    const std::filesystem::path& file() const { return file_; }

    /// Every stored value; an empty object when the file is missing, cannot be read or is not a JSON object.
    nlohmann::json all() const;
    std::optional<nlohmann::json> value(std::string_view key) const;
    /// Typed reads give nothing when the key is missing or holds another JSON type.
    std::optional<std::string> string(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
    /// Converted reads, for keys whose older writers stored other types: a Boolean is also a number (true
    /// when not zero) or a text ("YES", "true" or "1" in any case is true, any other text false); a text is
    /// also a number, as its shortest decimal form. Other types give nothing.
    std::optional<bool> convertedBoolean(std::string_view key) const;
    std::optional<std::string> convertedString(std::string_view key) const;

    Expected<void, PreferencesError> set(std::string_view key, nlohmann::json value);
    Expected<void, PreferencesError> remove(std::string_view key);
    /// Runs `change` on the stored object under the store's lock and writes the result. Only a missing file
    /// starts empty; a file that is not a JSON object is first kept aside as "<file>.unreadable-<Unix
    /// time>". A failure never overwrites the file (one already kept aside stays there).
    Expected<void, PreferencesError> update(const std::function<void(nlohmann::json& values)>& change);

  private:
    std::filesystem::path file_;
};

}  // namespace vexilo::platform
