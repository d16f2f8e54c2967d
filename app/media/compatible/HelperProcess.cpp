/// \file
/// The helper over posix_spawn, waitpid and signals to its process group.
#include "app/media/compatible/HelperProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace vexilo::media {
namespace {

/// Spawn attributes: a process group of its own, no blocked signals and every signal at its default, so the
/// helper behaves the same whatever our threads block or ignore.
class SpawnAttributes {
  public:
    SpawnAttributes() {
        ::posix_spawnattr_init(&attributes_);
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        ::posix_spawnattr_setsigmask(&attributes_, &none);
        ::posix_spawnattr_setsigdefault(&attributes_, &all);
        ::posix_spawnattr_setpgroup(&attributes_, 0);
        ::posix_spawnattr_setflags(&attributes_,
                                   POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &attributes_; }

  private:
    posix_spawnattr_t attributes_;
};

}  // namespace

Expected<std::unique_ptr<HelperProcess>, int> HelperProcess::launch(
    const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const SpawnAttributes attributes;
    pid_t id = 0;
    const int failure = ::posix_spawn(&id, program.c_str(), nullptr, attributes.get(), argv.data(), environ);
    if (failure != 0) {
        return Unexpected(failure);
    }
    return std::unique_ptr<HelperProcess>(new HelperProcess(id));
}

HelperProcess::~HelperProcess() {
    if (!hasTerminated()) {
        kill();
    }
}

bool HelperProcess::hasTerminated() {
    if (reaped_) {
        return true;
    }
    int status = 0;
    const pid_t result = ::waitpid(id_, &status, WNOHANG);
    // ECHILD: someone else reaped it, so it is gone all the same.
    reaped_ = result == id_ || (result < 0 && errno == ECHILD);
    return reaped_;
}

void HelperProcess::terminate() {
    signal(SIGTERM);
}

void HelperProcess::kill() {
    signal(SIGKILL);
    if (reaped_) {
        return;
    }
    int status = 0;
    while (::waitpid(id_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
}

void HelperProcess::signal(int number) {
    // Only while it is unreaped: the group's number could belong to someone else afterwards.
    if (!reaped_) {
        ::kill(-id_, number);
    }
}

}  // namespace vexilo::media
