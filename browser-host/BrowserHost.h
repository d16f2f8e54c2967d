/// \file
/// The browser host program: decides the mode from the arguments, refuses other callers, and runs the frame
/// loop that feeds requests to the dispatcher and writes their replies.
#pragma once

namespace vexilo::browserhost {

/// The program's whole life; returns the exit status (0 end of input, 1 caller refused; a bad frame ends the
/// process with 2 at once).
int runBrowserHost(int argc, char** argv);

}  // namespace vexilo::browserhost
