/// \file
/// The probe's standard output: one JSON object per line, each stamped "t" with CLOCK_MONOTONIC seconds,
/// written whole from any thread.
#pragma once

#include <nlohmann/json.hpp>

namespace vexilo::probe {

/// Adds "t" and writes the line; safe from any thread.
void printLine(nlohmann::json line);

}  // namespace vexilo::probe
