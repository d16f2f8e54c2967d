/// \file
/// The WhatsApp stand-in (tests/whatsapp-fixture) as a child process of a test: commands go to its stdin,
/// its report lines are awaited from its stdout; it is ended by its process id. The probe's overlay command
/// runs the same way.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace vexilo::whatsapp::testing {

class WhatsAppFixtureProcess {
  public:
    /// Starts the stand-in with its header labelled `chat`, its window at (x, y); waits for "ready".
    explicit WhatsAppFixtureProcess(const std::string& chat = "Alice", int x = 0, int y = 0)
        : WhatsAppFixtureProcess({VEXILO_WHATSAPP_FIXTURE, chat, std::to_string(x), std::to_string(y)},
                                 "ready") {}

    /// Starts another program that speaks in lines the same way (the probe's overlay command); waits for
    /// `readyLine` unless it is empty.
    WhatsAppFixtureProcess(std::vector<std::string> command, const std::string& readyLine) {
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        std::vector<char*> arguments;
        for (auto& argument : command)
            arguments.push_back(argument.data());
        arguments.push_back(nullptr);
        // GTK's own allocations are not ours to report.
        std::vector<std::string> environment{"ASAN_OPTIONS=detect_leaks=0"};
        for (char** variable = environ; *variable != nullptr; ++variable) {
            if (std::string(*variable).rfind("ASAN_OPTIONS=", 0) != 0)
                environment.emplace_back(*variable);
        }
        std::vector<char*> environmentPointers;
        for (auto& variable : environment)
            environmentPointers.push_back(variable.data());
        environmentPointers.push_back(nullptr);
        if (posix_spawn(&pid_, arguments[0], &actions, nullptr, arguments.data(),
                        environmentPointers.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        input_ = input[1];
        output_ = output[0];
        ready_ = readyLine.empty() || awaitLine(readyLine);
    }
    ~WhatsAppFixtureProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (input_ >= 0)
            ::close(input_);
        if (output_ >= 0)
            ::close(output_);
    }
    WhatsAppFixtureProcess(const WhatsAppFixtureProcess&) = delete;
    WhatsAppFixtureProcess& operator=(const WhatsAppFixtureProcess&) = delete;

    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }

    /// Sends one command and waits for its "ok".
    bool command(const std::string& line) { return send(line) && awaitLine("ok " + line); }
    /// Sends one line.
    bool send(const std::string& line) {
        const std::string text = line + "\n";
        return ::write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    /// Waits for a report line equal to `expected`; the lines read on the way are kept in lines(). A
    /// sanitized GTK program on a busy machine may take many seconds to start or answer.
    bool awaitLine(const std::string& expected, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (std::size_t at; (at = buffer_.find('\n')) != std::string::npos;) {
                lines_.push_back(buffer_.substr(0, at));
                buffer_.erase(0, at + 1);
                if (lines_.back() == expected)
                    return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd watched{output_, POLLIN, 0};
            if (::poll(&watched, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char chunk[4096];
            const ssize_t count = ::read(output_, chunk, sizeof chunk);
            if (count <= 0)
                return false;
            buffer_.append(chunk, static_cast<std::size_t>(count));
        }
    }
    const std::vector<std::string>& lines() const { return lines_; }

    void stop() { ::kill(pid_, SIGSTOP); }
    void resume() { ::kill(pid_, SIGCONT); }

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool ready_ = false;
    std::string buffer_;
    std::vector<std::string> lines_;
};

}  // namespace vexilo::whatsapp::testing
