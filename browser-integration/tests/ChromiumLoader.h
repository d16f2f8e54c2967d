/// \file
/// Headless Chromium loading an unpacked extension, through tests/support/chromium-load-extension.py.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>

namespace vexilo::browserintegration::testing {

/// Chromium on the data folder `userData` loads `extension` and the loader prints what the extension's worker
/// holds: its "requestId" and the host's "reply". Returns that object; null when the loader failed, printed
/// no object or did not end within 60 seconds (it gives up after 50). Chromium is always ended.
nlohmann::json loadIntoChromium(const std::filesystem::path& userData,
                                const std::filesystem::path& extension);

}  // namespace vexilo::browserintegration::testing
