/// \file
/// "vexilo-provider-probe transport ...": the realtime transport started for a settings record, fed with a
/// local and a remote PCM file at once, and stopped, every callback and hook printed as a JSON line.
#pragma once

#include <QCoro/QCoroTask>
#include <string>
#include <vector>

namespace vexilo::probe {

/// Runs on the main thread's event loop; completes with the exit status (0, or 1 when the start failed, its
/// description alone on standard error). Throws std::invalid_argument for bad options.
QCoro::Task<int> runTransport(std::vector<std::string> arguments);

}  // namespace vexilo::probe
