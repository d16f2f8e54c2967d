/// \file
/// Temporary folders and environment overrides for tests.
#include "TemporaryFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <uuid/uuid.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace vexilo::testing {

TemporaryFolder::TemporaryFolder() {
    // mkdtemp replaces the trailing XXXXXX in place, so after it `pattern` holds the name of the
    // folder it created.
    std::string pattern = (std::filesystem::temp_directory_path() / "vexilo-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing; a folder already gone is
    // ignored.
    std::filesystem::remove_all(path_, ignored);
}

ScopedEnvironment::ScopedEnvironment(std::string name, std::optional<std::string> value)
    : name_(std::move(name)) {
    // previous_ stays empty when the variable is unset, and the destructor then unsets it; a
    // variable set to the empty string is restored as empty.
    if (const char* old = std::getenv(name_.c_str())) {  // NOLINT(concurrency-mt-unsafe)
        previous_ = old;
    }
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
    } else {
        ::unsetenv(name_.c_str());  // NOLINT(concurrency-mt-unsafe)
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    if (previous_) {
        ::setenv(name_.c_str(), previous_->c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
    } else {
        ::unsetenv(name_.c_str());  // NOLINT(concurrency-mt-unsafe)
    }
}

// Members are built in declaration order, so folder_ exists before HOME and the XDG paths are
// taken from it, and in reverse on destruction, so the variables are restored before the folder is
// removed.
IsolatedHome::IsolatedHome()
    : home_("HOME", folder_.path().string()),
      data_("XDG_DATA_HOME", dataHome().string()),
      config_("XDG_CONFIG_HOME", configHome().string()) {}

unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        throw std::runtime_error("cannot stat " + path.string());
    }
    // 07777 keeps the permission bits together with setuid, setgid and sticky, and drops the file
    // type bits; stat follows links.
    return info.st_mode & 07777U;
}

// umask returns the mask it replaces, which the destructor puts back.
ScopedUmask::ScopedUmask(unsigned mask) : previous_(::umask(static_cast<mode_t>(mask))) {}

ScopedUmask::~ScopedUmask() {
    ::umask(static_cast<mode_t>(previous_));
}

void setModified(const std::filesystem::path& path, std::chrono::system_clock::time_point when) {
    const auto seconds = std::chrono::system_clock::to_time_t(when);
    // Access and modification get the same whole second with zero nanoseconds.
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot set the times of " + path.string());
    }
}

std::string newUuid() {
    uuid_t bytes;
    uuid_generate_random(bytes);
    // 36 characters plus the terminating null that uuid_unparse_upper writes.
    char text[37];
    uuid_unparse_upper(bytes, text);
    return std::string(text, 36);
}

}  // namespace vexilo::testing
