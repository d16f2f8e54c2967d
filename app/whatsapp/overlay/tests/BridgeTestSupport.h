/// \file
/// The bridge's tests: the stub host with a mode and a record folder of its own, a main-thread wait for a
/// completion, and the SIGPIPE setting every caller of the bridge has.
#pragma once

#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "TemporaryFolder.h"
#include "WaitUntil.h"

namespace vexilo::whatsapp::testing {

/// The application's event loop delivers completions; the program ignores SIGPIPE like `vexilo` does.
inline void bridgeApplication() {
    if (QCoreApplication::instance() != nullptr)
        return;
    signal(SIGPIPE, SIG_IGN);
    static int argc = 1;
    static char name[] = "vexilo-bridge-test";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

using vexilo::testing::waitUntil;

/// The stub host's behaviour and its record of one test.
class StubHost {
  public:
    explicit StubHost(std::string mode, std::optional<nlohmann::json> reply = std::nullopt)
        : mode_("VEXILO_STUB_HOST_MODE", std::move(mode)),
          record_("VEXILO_STUB_HOST_RECORD", folder_.path().string()),
          reply_("VEXILO_STUB_HOST_REPLY", reply ? std::optional(reply->dump()) : std::nullopt) {}

    static const char* program() { return VEXILO_STUB_OVERLAY_HOST; }
    const std::filesystem::path& folder() const { return folder_.path(); }

    /// How many times the host was started.
    int starts() const {
        std::ifstream file(folder_.path() / "starts");
        int count = 0;
        for (std::string line; std::getline(file, line);)
            ++count;
        return count;
    }
    std::optional<pid_t> lastPid() const {
        std::ifstream file(folder_.path() / "starts");
        std::optional<pid_t> pid;
        for (std::string line; std::getline(file, line);)
            pid = std::stoi(line);
        return pid;
    }
    /// A JSON file the host wrote, or null.
    nlohmann::json recorded(const std::string& name) const {
        std::ifstream file(folder_.path() / name);
        if (!file)
            return nullptr;
        std::stringstream text;
        text << file.rdbuf();
        return nlohmann::json::parse(text.str(), nullptr, false);
    }

  private:
    vexilo::testing::TemporaryFolder folder_;
    vexilo::testing::ScopedEnvironment mode_;
    vexilo::testing::ScopedEnvironment record_;
    vexilo::testing::ScopedEnvironment reply_;
};

}  // namespace vexilo::whatsapp::testing
