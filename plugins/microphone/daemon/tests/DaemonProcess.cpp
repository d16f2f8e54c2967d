/// \file
/// Spawning with posix_spawn and waiting with bounded polls of the output file and waitpid.
#include "DaemonProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "WaitUntil.h"

extern char** environ;  // NOLINT

namespace vexilo::microphone::testing {
// Builds the child's environment from the parent's variables, leaving out every name that
// `environment` lists, then appends each listed name whose value is not empty. An empty value
// therefore removes the variable: {"XDG_RUNTIME_DIR", ""} drops it from the child.
DaemonProcess::DaemonProcess(const std::map<std::string, std::string>& environment) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        // The name is the text before the first '='. If an entry has no '=', find returns npos and
        // substr keeps the whole entry.
        if (!environment.contains(variable.substr(0, variable.find('=')))) {
            variables.push_back(variable);
        }
    }
    for (const auto& [name, value] : environment) {
        if (!value.empty()) {
            variables.push_back(name + "=" + value);
        }
    }
    // envp points into the strings held by `variables`, so `variables` must stay alive and
    // unchanged until posix_spawn returns.
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    // The null entry ends the array, as the exec family of calls requires.
    envp.push_back(nullptr);

    std::string pattern =
        (std::filesystem::temp_directory_path() / "vexilo-microphone-output-XXXXXX").string();
    // mkstemp fills in the XXXXXX of `pattern` in place and opens the file, so `pattern` holds the
    // real file name afterwards.
    const int output = ::mkstemp(pattern.data());
    outputFile_ = pattern;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard error is duplicated onto the file, and standard output is left as it
    // is. The parent then closes its own descriptor, because the child has its own copy.
    posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
    std::string program = VEXILO_MICROPHONE_PROGRAM;
    std::array<char*, 2> argv{program.data(), nullptr};
    const int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(output);
    if (failed != 0) {
        throw std::runtime_error("cannot start " + program);
    }
}

// The kill is followed by waitpid so that the child is reaped. When waitForExit has already reaped
// it, pid_ is -1 and nothing is sent. The error_code overload of remove keeps the destructor from
// throwing.
DaemonProcess::~DaemonProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove(outputFile_, ignored);
}

// Rereads the whole file on each call, so the result holds everything the child has written to
// standard error so far.
std::string DaemonProcess::output() const {
    std::ifstream file(outputFile_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Each poll calls output() and so rereads the entire file.
bool DaemonProcess::waitForOutput(const std::string& text, std::chrono::milliseconds deadline) const {
    return vexilo::testing::waitUntil([&] { return output().find(text) != std::string::npos; }, deadline,
                                      vexilo::testing::kNoPump);
}

std::optional<int> DaemonProcess::stop(int signal, std::chrono::milliseconds deadline) {
    ::kill(pid_, signal);
    return waitForExit(deadline);
}

// With WNOHANG, waitpid returns at once, and it returns pid_ only after the child has ended. The
// status follows the shell's rule: a normal exit gives its code, and death by a signal gives 128
// plus the signal number, so SIGKILL (9) gives 137.
std::optional<int> DaemonProcess::waitForExit(std::chrono::milliseconds deadline) {
    int status = 0;
    if (!vexilo::testing::waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, deadline,
                                    vexilo::testing::kNoPump)) {
        return std::nullopt;
    }
    // Marks the child as reaped so the destructor sends no signal to a process id that may have
    // been reused.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Reads the command's output with fgets in chunks of up to 4095 characters. A longer line arrives
// over several calls and is joined back together here. The result is empty if popen fails, and the
// command's exit status is not reported.
std::string commandOutput(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    std::string text;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
        text += buffer.data();
    }
    ::pclose(pipe);
    return text;
}

}  // namespace vexilo::microphone::testing
