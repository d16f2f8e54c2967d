/// \file
/// The script helper and the checks tests make of what it did.
#include "FakeHelper.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vexilo::testing {
namespace {

// Arguments start with --runtime and the folder, so $2 is the runtime folder. Each run appends its
// pid and tab-separated arguments to runs. A status goes to a hidden temporary file and is moved
// into place, so a reader never sees half of it. The loop runs 6000 times with 0.01 s sleeps,
// ending the script after about a minute.
constexpr char kScript[] = R"SCRIPT(#!/bin/bash
here="$(dirname "$0")"
runtime="$2"
[ -f "$here/scenario" ] && . "$here/scenario"
{ printf '%s' "$$"; printf '\t%s' "$@"; printf '\n'; } >>"$here/runs"
if [ -n "${ignore_term:-}" ]; then trap '' TERM; else trap 'exit 0' TERM; fi
put_status() {
  printf '%s' "$2" >"$runtime/.$1.tmp" && mv "$runtime/.$1.tmp" "$runtime/$1.status"
}
[ -n "${local_status+set}" ] && put_status local "$local_status"
[ -n "${remote_status+set}" ] && put_status remote "$remote_status"
[ -n "${local_audio:-}" ] && cat "$local_audio" >"$runtime/local.pcm"
for _ in $(seq 6000); do
  if [ -e "$runtime/stop-audio" ] && [ -z "${ignore_stop:-}" ]; then
    echo "$$" >"$here/stopped-by-file"
    exit 0
  fi
  [ -e "$here/quit" ] && exit 0
  sleep 0.01
done
)SCRIPT";

// Throws on failure, so a broken setup fails the test instead of the script reading a stale or
// partial file.
void writeFile(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

}  // namespace

FakeHelper::FakeHelper(const std::filesystem::path& home)
    : folder_(home / ".local/bin"), program_(folder_ / "lorvane") {
    std::filesystem::create_directories(folder_);
    writeFile(program_, kScript);
    std::filesystem::permissions(program_, std::filesystem::perms(0755));
}

void FakeHelper::setScenario(const std::string& assignments) const {
    writeFile(folder_ / "scenario", assignments + "\n");
}

std::vector<std::vector<std::string>> FakeHelper::runs() const {
    std::vector<std::vector<std::string>> runs;
    std::ifstream in(folder_ / "runs");
    std::string line;
    // Each line of runs is one start: the pid first, then its arguments split on tabs.
    while (std::getline(in, line)) {
        std::vector<std::string> words;
        std::istringstream fields(line);
        std::string word;
        while (std::getline(fields, word, '\t')) {
            words.push_back(word);
        }
        runs.push_back(words);
    }
    return runs;
}

int FakeHelper::starts() const {
    return static_cast<int>(runs().size());
}

std::vector<std::string> FakeHelper::lastArguments() const {
    auto all = runs();
    if (all.empty()) {
        return {};
    }
    // Skips the first field, the pid.
    return {all.back().begin() + 1, all.back().end()};
}

pid_t FakeHelper::lastProcess() const {
    auto all = runs();
    // Returns 0 when the helper never started.
    return all.empty() ? 0 : static_cast<pid_t>(std::stol(all.back().front()));
}

bool FakeHelper::leftOnStopFile() const {
    std::ifstream in(folder_ / "stopped-by-file");
    std::string id;
    // Counts only the stop file of the last start, so a stop file left by an earlier helper does
    // not pass.
    return std::getline(in, id) && id == std::to_string(lastProcess());
}

void FakeHelper::quit() const {
    writeFile(folder_ / "quit", "");
}

bool processExists(pid_t id) {
    // Signal 0 only checks for the process. Any error other than ESRCH, such as EPERM, still means
    // it exists.
    return ::kill(id, 0) == 0 || errno != ESRCH;
}

void writeToPipe(const std::filesystem::path& file, const std::string& bytes) {
    // Opens non-blocking. With no reader the open fails and throws, instead of hanging the test,
    // and a write that does not fit is reported as short.
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        throw std::runtime_error("cannot open " + file.string());
    }
    const auto written = ::write(descriptor, bytes.data(), bytes.size());
    ::close(descriptor);
    if (written != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("short write into " + file.string());
    }
}

std::optional<std::filesystem::path> runtimeFolderIn(const std::filesystem::path& parent) {
    // Returns the first match in directory order, so a test that needs one answer must have only
    // one such folder.
    for (const auto& entry : std::filesystem::directory_iterator(parent)) {
        if (entry.path().filename().string().starts_with("Vexilo-Audio-")) {
            return entry.path();
        }
    }
    return std::nullopt;
}

}  // namespace vexilo::testing
