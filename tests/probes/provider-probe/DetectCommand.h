/// \file
/// "vexilo-provider-probe detect": provider events, one JSON object per line of standard input, into one
/// remote-language detection with CLD2; per line {"language": the code it returned, or "-"}.
#pragma once

#include <QCoro/QCoroTask>
#include <string>
#include <vector>

namespace vexilo::probe {

/// Completes with 0 at the end of the input. A line that is not JSON counts as an event of no type.
QCoro::Task<int> runDetect(std::vector<std::string> arguments);

}  // namespace vexilo::probe
