/// \file
/// The desktop the settings page gives its integration: Chrome through the platform layer, the clipboard,
/// the file manager on the folder that holds a path, and a save dialog over the active window. Main thread.
#pragma once

#include "browser-integration/BrowserDesktop.h"

namespace vexilo::browsersettings {

class WindowedBrowserDesktop final : public browserintegration::BrowserDesktop {
  public:
    /// Opens the folder holding `path` in the file manager; Linux has no common way to select an item there.
    void reveal(const std::filesystem::path& path) override;
    void copyText(const QString& text) override;
    /// A modal save dialog in the Downloads folder offering `suggestedName`.
    std::optional<std::filesystem::path> chooseSaveLocation(const QString& suggestedName,
                                                            const QString& title) override;
};

}  // namespace vexilo::browsersettings
