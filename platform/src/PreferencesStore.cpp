/// \file
/// Preferences files: an advisory lock on a sibling ".lock" file serialises writers across processes (the
/// store file itself is replaced on every write, so it cannot carry the lock).
#include "vexilo/platform/PreferencesStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "vexilo/platform/Paths.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::platform {
namespace {

class ExclusiveFileLock {
  public:
    explicit ExclusiveFileLock(const std::filesystem::path& lockFile)
        : fd_(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
            }
        }
    }
    ~ExclusiveFileLock() {
        if (fd_ >= 0) {
            ::close(fd_);  // closing drops the flock
        }
    }
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

    bool held() const { return fd_ >= 0; }

  private:
    int fd_;
};

/// The stored object, or nothing when the file exists but is not a JSON object.
std::optional<nlohmann::json> parseStore(const std::string& text) {
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return std::nullopt;
    }
    return parsed;
}

}  // namespace

PreferencesStore::PreferencesStore(std::filesystem::path file) : file_(std::move(file)) {}

PreferencesStore PreferencesStore::named(std::string_view name) {
    return PreferencesStore(configDirectory() / (std::string(name) + ".json"));
}

nlohmann::json PreferencesStore::all() const {
    const auto text = readWholeFile(file_);
    if (!text) {
        return nlohmann::json::object();
    }
    return parseStore(*text).value_or(nlohmann::json::object());
}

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
    if (!stored || !stored->is_number_integer()) {
        return std::nullopt;
    }
    return stored->get<std::int64_t>();
}

std::optional<double> PreferencesStore::number(std::string_view key) const {
    auto stored = value(key);
    if (!stored || !stored->is_number()) {
        return std::nullopt;
    }
    return stored->get<double>();
}

Expected<void, std::string> PreferencesStore::set(std::string_view key, nlohmann::json value) {
    return update([&](nlohmann::json& values) { values[std::string(key)] = std::move(value); });
}

Expected<void, std::string> PreferencesStore::remove(std::string_view key) {
    return update([&](nlohmann::json& values) { values.erase(std::string(key)); });
}

Expected<void, std::string> PreferencesStore::update(
    const std::function<void(nlohmann::json& values)>& change) {
    if (!createPrivateDirectories(file_.parent_path())) {
        return Unexpected("create preferences folder: " + std::string(std::strerror(errno)));
    }
    ExclusiveFileLock lock(file_.string() + ".lock");
    if (!lock.held()) {
        return Unexpected("lock preferences: " + std::string(std::strerror(errno)));
    }
    auto values = nlohmann::json::object();
    if (const auto text = readWholeFile(file_)) {
        if (auto parsed = parseStore(*text)) {
            values = std::move(*parsed);
        } else {
            // An unreadable store is kept aside rather than silently overwritten.
            const auto aside = file_.string() + ".unreadable-" + std::to_string(std::time(nullptr));
            std::error_code ignored;
            std::filesystem::rename(file_, aside, ignored);
        }
    }
    change(values);
    auto written = writePrivateFileAtomically(
        file_, values.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    if (!written) {
        return Unexpected(written.error().message);
    }
    return {};
}

}  // namespace vexilo::platform
