/// \file
/// A fresh folder per test, removed afterwards, scoped environment variables, a private home made of
/// both, and the names, modes and times of the files tests put there.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace vexilo::testing {

class TemporaryFolder {
  public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    /// The path of `name` inside the folder, as text.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

/// Sets an environment variable (or unsets it when `value` is empty) and restores it on destruction.
class ScopedEnvironment {
  public:
    ScopedEnvironment(std::string name, std::optional<std::string> value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

/// A home of the test's own: HOME is a fresh folder, XDG_DATA_HOME its "data" and XDG_CONFIG_HOME its
/// "config" (created by whoever writes there), until this goes out of scope.
class IsolatedHome {
  public:
    IsolatedHome();

    const std::filesystem::path& path() const { return folder_.path(); }
    std::filesystem::path dataHome() const { return folder_.path() / "data"; }
    std::filesystem::path configHome() const { return folder_.path() / "config"; }

  private:
    TemporaryFolder folder_;
    ScopedEnvironment home_;
    ScopedEnvironment data_;
    ScopedEnvironment config_;
};

/// The permission bits of a file or folder; throws when it cannot be read.
unsigned modeOf(const std::filesystem::path& path);

/// Sets the process's file-creation mask and restores the previous one on destruction.
class ScopedUmask {
  public:
    explicit ScopedUmask(unsigned mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    unsigned previous_;
};

/// Sets a file's (or a link's own) access and modification times to `when`, whole seconds; throws when it
/// cannot.
void setModified(const std::filesystem::path& path, std::chrono::system_clock::time_point when);

/// A fresh random UUID in upper case, without braces: the names the voice folders give their entries.
std::string newUuid();

}  // namespace vexilo::testing
