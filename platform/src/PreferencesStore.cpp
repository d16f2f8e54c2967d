/// \file
/// Preferences files: an advisory lock on a sibling ".lock" file serialises writers across processes (the
/// store file itself is replaced on every write, so it cannot carry the lock).
#include "vexilo/platform/PreferencesStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <ctime>

#include "vexilo/platform/Paths.h"
#include "vexilo/platform/PrivateFile.h"
#include "vexilo/platform/UniqueDescriptor.h"

namespace vexilo::platform {
namespace {

/// An exclusive flock held on the lock file for as long as this lives (closing the file drops it).
class ExclusiveFileLock {
  public:
    // O_NOFOLLOW refuses a link planted at the lock path; a missing lock file is created 0600.
    explicit ExclusiveFileLock(const std::filesystem::path& lockFile)
        : file_(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
        // Blocks until the lock is granted; EINTR retries, and any other failure closes the file,
        // which ends the loop and makes held() false.
        while (file_.valid() && ::flock(file_.get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                file_.reset();
            }
        }
    }

    // False once either the open or the flock has failed.
    bool held() const { return file_.valid(); }

  private:
    UniqueDescriptor file_;
};

/// The stored object, or nothing when the file exists but is not a JSON object.
std::optional<nlohmann::json> parseStore(const std::string& text) {
    // Parsed without exceptions: malformed text becomes a discarded value instead of throwing.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return std::nullopt;
    }
    return parsed;
}

}  // namespace

PreferencesStore::PreferencesStore(std::filesystem::path file) : file_(std::move(file)) {}

PreferencesStore PreferencesStore::named(std::string_view name) {
    // A name "x" becomes x.json in the configuration directory.
    return PreferencesStore(configDirectory() / (std::string(name) + ".json"));
}

// A missing file, a read error and text that is not a JSON object all read as an empty object;
// readers never take the lock, and because writes replace the file by rename, a reader sees either
// the old or the new contents.
nlohmann::json PreferencesStore::all() const {
    const auto text = readWholeFile(file_);
    if (!text || !*text) {
        return nlohmann::json::object();
    }
    return parseStore(**text).value_or(nlohmann::json::object());
}

// Each typed getter reads and parses the whole file again through this.
std::optional<nlohmann::json> PreferencesStore::value(std::string_view key) const {
    auto values = all();
    const auto found = values.find(key);
    if (found == values.end()) {
        return std::nullopt;
    }
    return std::move(*found);
}

std::optional<std::string> PreferencesStore::string(std::string_view key) const {
    auto stored = value(key);
    if (!stored || !stored->is_string()) {
        return std::nullopt;
    }
    return stored->get<std::string>();
}

std::optional<bool> PreferencesStore::boolean(std::string_view key) const {
    auto stored = value(key);
    if (!stored || !stored->is_boolean()) {
        return std::nullopt;
    }
    return stored->get<bool>();
}

std::optional<std::int64_t> PreferencesStore::integer(std::string_view key) const {
    auto stored = value(key);
    // Integers only: a value stored as 3.0 gives nullopt.
    if (!stored || !stored->is_number_integer()) {
        return std::nullopt;
    }
    return stored->get<std::int64_t>();
}

std::optional<double> PreferencesStore::number(std::string_view key) const {
    auto stored = value(key);
    // Integers count too: 3 reads as 3.0.
    if (!stored || !stored->is_number()) {
        return std::nullopt;
    }
    return stored->get<double>();
}

std::optional<bool> PreferencesStore::convertedBoolean(std::string_view key) const {
    auto stored = value(key);
    if (!stored) {
        return std::nullopt;
    }
    if (stored->is_boolean()) {
        return stored->get<bool>();
    }
    if (stored->is_number()) {
        // Any non-zero number is true: 0.5 gives true, 0 gives false.
        return stored->get<double>() != 0;
    }
    if (stored->is_string()) {
        std::string text = stored->get<std::string>();
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Case is ignored, and every other string, "on" included, gives false rather than nullopt.
        return text == "yes" || text == "true" || text == "1";
    }
    // Null, arrays and objects give nullopt.
    return std::nullopt;
}

std::optional<std::string> PreferencesStore::convertedString(std::string_view key) const {
    auto stored = value(key);
    if (!stored) {
        return std::nullopt;
    }
    if (stored->is_string()) {
        return stored->get<std::string>();
    }
    if (stored->is_number_integer()) {
        // dump prints an integer in plain decimal: 42 gives "42".
        return stored->dump();
    }
    if (stored->is_number_float()) {
        std::array<char, 64> text{};
        // to_chars without a format writes the shortest text that reads back as the same double,
        // so 0.1 gives "0.1".
        auto [end, failure] = std::to_chars(text.data(), text.data() + text.size(), stored->get<double>());
        if (failure != std::errc()) {
            return std::nullopt;
        }
        return std::string(text.data(), end);
    }
    return std::nullopt;
}

Expected<void, PreferencesError> PreferencesStore::set(std::string_view key, nlohmann::json value) {
    // The key is added or overwritten, with the change applied under the lock inside update.
    return update([&](nlohmann::json& values) { values[std::string(key)] = std::move(value); });
}

Expected<void, PreferencesError> PreferencesStore::remove(std::string_view key) {
    // Erasing an absent key is not an error, and the file is still written, so a missing store is
    // created as an empty object.
    return update([&](nlohmann::json& values) { values.erase(std::string(key)); });
}

Expected<void, PreferencesError> PreferencesStore::update(
    const std::function<void(nlohmann::json& values)>& change) {
    // The folder must exist before the lock file can be created beside the store.
    if (!createPrivateDirectories(file_.parent_path())) {
        return Unexpected(PreferencesError::FolderUnavailable);
    }
    // Held until update returns, so the read, the change and the write form one step against other
    // writers using the same lock file.
    ExclusiveFileLock lock(file_.string() + ".lock");
    if (!lock.held()) {
        return Unexpected(PreferencesError::LockUnavailable);
    }
    // Only a missing file starts empty: writing over a file that could not be read would lose its values.
    const auto text = readWholeFile(file_);
    if (!text) {
        return Unexpected(PreferencesError::ReadFailed);
    }
    auto values = nlohmann::json::object();
    if (*text) {
        if (auto parsed = parseStore(**text)) {
            values = std::move(*parsed);
        } else {
            // An unreadable store is kept aside rather than silently overwritten.
            const auto aside = file_.string() + ".unreadable-" + std::to_string(std::time(nullptr));
            std::error_code failed;
            // The suffix is the current time in whole seconds from std::time.
            std::filesystem::rename(file_, aside, failed);
            if (failed) {
                // When the move fails, nothing is written and the unreadable file stays where it
                // was.
                return Unexpected(PreferencesError::SetAsideFailed);
            }
        }
    }
    // After a set-aside, the change starts from an empty object.
    change(values);
    // An indent of -1 writes compact JSON, and error_handler_t::replace substitutes invalid UTF-8
    // in strings instead of throwing.
    if (!writePrivateFileAtomically(file_,
                                    values.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))) {
        return Unexpected(PreferencesError::WriteFailed);
    }
    return {};
}

}  // namespace vexilo::platform
