/// \file
/// "vexilo-provider-probe channel ...": one provider channel started, fed from a PCM file and stopped, with
/// every callback printed as a JSON line.
#pragma once

#include <QCoro/QCoroTask>
#include <string>
#include <vector>

namespace vexilo::probe {

/// Runs on the main thread's event loop; completes with the process's exit status (0, or 1 when the start
/// failed, its description alone on standard error). Throws std::invalid_argument for bad options.
QCoro::Task<int> runChannel(std::vector<std::string> arguments);

}  // namespace vexilo::probe
