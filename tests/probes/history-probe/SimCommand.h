/// \file
/// The probe's "sim" command: the real sidebar model, offscreen, on a fake clock, driven by a script of steps.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>

namespace vexilo::probe {

/// Runs the steps of `script` (a JSON array) against a model reading `database`; the result holds one entry
/// per "dump" step. Throws std::runtime_error for a script it cannot run.
nlohmann::json runSidebarScript(const std::filesystem::path& database, const nlohmann::json& script);

}  // namespace vexilo::probe
