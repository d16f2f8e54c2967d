/// \file
/// The probe's "sim" command: the real sidebar model, offscreen, on a fake clock, driven by a script of
/// steps.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

namespace vexilo::probe {

/// Runs the steps of `script` (a JSON array) against a model reading `database` and translating through
/// `host` (the browser host's default place without one), on a scripted desktop, writing its diagnostics
/// beside `statusFile` when given; the result holds one entry per "dump" and "dumpView" step. Every capture
/// hand-off is printed as a line of its own as it happens. Throws std::runtime_error for a script it cannot
/// run, and for jobs that do not settle.
nlohmann::json runSidebarScript(const std::filesystem::path& database,
                                const std::optional<std::filesystem::path>& host,
                                const nlohmann::json& script,
                                const std::optional<std::filesystem::path>& statusFile = std::nullopt);

}  // namespace vexilo::probe
