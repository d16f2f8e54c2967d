/// \file
/// The browser host program: decides the mode from the arguments, refuses other callers, and runs the frame
/// loop that feeds requests to the dispatcher and writes their replies.
#pragma once

namespace vexilo::browserhost {

class BrowserTranslationProvider;

/// The program's whole life; returns the exit status (0 end of input, 1 caller refused; a bad frame ends the
/// process with 2 at once).
int runBrowserHost(int argc, char** argv);

/// The frame loop: reads requests from standard input, answers them through `provider` on the thread of the
/// process's QCoreApplication and writes the replies to standard output. Returns 0 at the end of input once
/// every running request has replied; a bad frame ends the process with 2 at once.
int serveFrames(BrowserTranslationProvider& provider);

}  // namespace vexilo::browserhost
