/// \file
/// Starting, reading and ending the programs a test starts.
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace vexilo::testing {
namespace {

// Folds a waitpid status into one number: the exit code for a normal exit, else 128 plus the
// signal, so a child ended by SIGKILL (9) gives 137.
int decode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> arguments) {
    int output[2];
    int errors[2];
    // If a pipe cannot be made the constructor returns with pid_ still -1, so started() is false
    // and wait() and terminate() return -1 at once.
    if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(errors, O_CLOEXEC) != 0) {
        return;
    }
    // The parent keeps only the read ends, and the write ends close when this constructor returns,
    // so a read sees end of file once the child has closed its copies or ended.
    output_.reset(output[0]);
    errors_.reset(errors[0]);
    platform::UniqueDescriptor outputEnd(output[1]);
    platform::UniqueDescriptor errorEnd(errors[1]);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The pipes are O_CLOEXEC, but dup2 onto descriptors 1 and 2 makes copies without that flag,
    // so only those copies survive exec in the child.
    posix_spawn_file_actions_adddup2(&files, outputEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&files, errorEnd.get(), STDERR_FILENO);
    // posix_spawn wants a null-terminated array of non-const char*; these point into `arguments`,
    // which outlives the spawn.
    std::vector<char*> argv;
    for (auto& word : arguments) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // argv[0] is taken as a path with no PATH search; on failure pid_ is set back to -1 so
    // started() reports false.
    if (::posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), environ) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&files);
}

ChildProcess::~ChildProcess() {
    // Only a started child that wait() has not yet reaped is killed and reaped here.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::optional<std::string> ChildProcess::nextLine(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // A single read may bring several lines, so buffered text is served before polling again;
        // a last line without '\n' is never returned.
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        // The time left is worked out again each round, so wakeups for stderr or interrupted polls
        // do not stretch the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        // A negative descriptor is skipped by poll: stderr once it has ended.
        pollfd watched[2]{{output_.get(), POLLIN, 0}, {errors_.get(), POLLIN, 0}};
        if (::poll(watched, 2, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        // stderr is drained whenever it is ready, so a child blocked on a full stderr pipe cannot
        // stall the wait for stdout.
        if (watched[1].revents != 0) {
            readErrors();
        }
        if (watched[0].revents == 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t received = ::read(output_.get(), buffer, sizeof(buffer));
        // End of stdout or a read error ends the lines; any text after the last '\n' stays in
        // pending_.
        if (received <= 0) {
            return std::nullopt;
        }
        pending_.append(buffer, static_cast<std::size_t>(received));
    }
}

void ChildProcess::readErrors() {
    char buffer[4096];
    const ssize_t received = ::read(errors_.get(), buffer, sizeof(buffer));
    if (received > 0) {
        errorText_.append(buffer, static_cast<std::size_t>(received));
    } else if (received == 0 || errno != EINTR) {
        errors_.reset();
    }
}

int ChildProcess::terminate() {
    if (!status_ && pid_ > 0) {
        ::kill(pid_, SIGTERM);
    }
    return wait();
}

int ChildProcess::wait() {
    // stderr is read while waiting: a program that fills its pipe would otherwise never end.
    while (!status_ && pid_ > 0) {
        int status = 0;
        // While stderr is open, waitpid does not block, and the loop alternates with 50 ms polls
        // of stderr; once stderr has closed it blocks until the child ends.
        const pid_t ended = ::waitpid(pid_, &status, errors_.valid() ? WNOHANG : 0);
        if (ended == pid_) {
            status_ = decode(status);
        } else if (ended < 0 && errno != EINTR) {
            // A waitpid failure other than EINTR records -1, which ends the loop.
            status_ = -1;
        } else if (errors_.valid()) {
            pollfd watched{errors_.get(), POLLIN, 0};
            if (::poll(&watched, 1, 50) > 0) {
                readErrors();
            }
        }
    }
    return status_.value_or(-1);
}

std::string ChildProcess::errorOutput() {
    // A child already reaped has closed its end, so the loop below reads until end of file.
    if (!status_)
        terminate();
    while (errors_.valid()) {
        readErrors();
    }
    return errorText_;
}

Finished runToEnd(std::vector<std::string> arguments) {
    ChildProcess child(std::move(arguments));
    Finished finished;
    // Collects lines until stdout ends or 60 s pass without a complete line; wait() then reaps the
    // child while still draining stderr.
    while (auto line = child.nextLine(std::chrono::seconds(60))) {
        finished.lines.push_back(*line);
    }
    finished.status = child.wait();
    finished.errors = child.errorOutput();
    return finished;
}

}  // namespace vexilo::testing
