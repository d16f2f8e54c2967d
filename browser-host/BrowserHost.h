/// \file
/// The browser host program: decides the mode from the arguments, refuses other callers, and runs the frame
/// loop that feeds requests to the dispatcher and writes their replies.
#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "browser-host/HostRequests.h"

namespace vexilo::browserhost {

/// Answers one request; never fails.
using AnswerRequest = std::function<QCoro::Task<nlohmann::json>(nlohmann::json request)>;

/// The program's whole life; returns the exit status (0 end of input, 1 caller refused; a bad frame ends the
/// process with 2 at once). The request work (HostRequests.h) is loaded with the first request.
int runBrowserHost(int argc, char** argv);

/// The frame loop: reads requests from standard input, answers them through `answer` on the thread of the
/// process's QCoreApplication and writes the replies to standard output. Returns 0 at the end of input once
/// every running request has replied; a bad frame ends the process with 2 at once.
int serveFrames(AnswerRequest answer);

/// The request work of `library` (kHostRequestsLibrary, named as platform::libraryEntry() names it), made on
/// the event loop's thread. When it cannot be loaded (after an upgrade that this host predates, only another
/// build's is there), it says why on standard error and stands in a dispatcher that answers every request as
/// failed with kUnknownFailureText.
std::unique_ptr<HostRequests> loadHostRequests(const char* library, bool desktopOverlay);

}  // namespace vexilo::browserhost
