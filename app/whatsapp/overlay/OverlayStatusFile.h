/// \file
/// The overlay's diagnostic status file: one compact JSON object with sorted keys, rewritten (owner-only,
/// atomically) whenever the overlay's observable state changed. Nothing in the system reads it back.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/ScreenRect.h"

namespace vexilo::whatsapp {

class OverlayController;

class OverlayStatusFile {
  public:
    static constexpr const char* kFileName = "desktop-ui-state.json";

    /// "--status-file PATH" in `arguments` (argv form); else, in the program `vexilo`, the file in the
    /// support folder; else none.
    static std::optional<std::filesystem::path> diagnosticURL(const std::vector<std::string>& arguments,
                                                              const std::filesystem::path& executable);
    /// For the running program.
    static std::optional<std::filesystem::path> diagnosticURL();

    /// The rectangle as "{{x, y}, {w, h}}" with the shortest decimals.
    static std::string rectText(const platform::desktop::ScreenRect& rect);
    /// The 22 values of the file.
    static nlohmann::json state(const OverlayController& controller);

    explicit OverlayStatusFile(std::optional<std::filesystem::path> path) : path_(std::move(path)) {}
    /// Writes the file when its contents changed since the last write; failures are left for the next change.
    void write(const OverlayController& controller);
    const std::optional<std::filesystem::path>& path() const { return path_; }

  private:
    std::optional<std::filesystem::path> path_;
    std::string lastDiagnosticData_;
};

}  // namespace vexilo::whatsapp
