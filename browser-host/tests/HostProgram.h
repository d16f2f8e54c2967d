/// \file
/// Runs the vexilo-browser-host program (or a helper built on its frame loop) over its pipes and reads the
/// reply frames it writes.
#pragma once

#include <QProcess>
#include <QStringList>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vexilo::browserhost::testing {

inline constexpr const char* kExtensionOrigin = "chrome-extension://jmkanppobnclnhbgapbjecmcgfboecmn/";

struct HostRun {
    int status = -1;
    std::string output;
    std::string error;
};

/// The request as one frame.
std::string frameOf(const nlohmann::json& request);

/// Starts `program` with `arguments`, writes `input` and closes its standard input.
std::unique_ptr<QProcess> startProgram(const char* program, const QStringList& arguments,
                                       const std::string& input);
/// Waits for a started program (it may have ended already); one still running after a minute is reported
/// with status -1.
HostRun finishProgram(QProcess& process);

/// Runs `program` to its end with `input`.
HostRun runProgram(const char* program, const QStringList& arguments, const std::string& input);
/// Runs the host with `arguments` to its end with `input`.
HostRun runHost(const QStringList& arguments, const std::string& input);

/// The reply frames in the order written; fails the test on a malformed frame.
std::vector<nlohmann::json> replies(const std::string& output);

/// The one reply of a host run in extension mode for `request`.
nlohmann::json replyTo(const nlohmann::json& request);

}  // namespace vexilo::browserhost::testing
