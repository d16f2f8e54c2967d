/// \file
/// Where the conversation's text export goes: a save dialog, modal and above other windows (the call
/// application's included), offering a suggested file name.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace vexilo::shell {

/// Suggested file name in; the chosen path out, nothing when the user cancelled.
using ExportSaveDialog =
    std::function<std::optional<std::filesystem::path>(const std::string& suggestedName)>;

/// Runs a QFileDialog in the user's home folder over `parent` (none: over every window) each time it is
/// called; blocks the caller's thread, the main thread, while shown.
ExportSaveDialog exportSaveDialog(QWidget* parent = nullptr);

}  // namespace vexilo::shell
