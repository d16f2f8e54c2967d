/// \file
/// What the integration asks of the desktop: open an address in Chrome, show a file in the file manager,
/// put text on the clipboard and ask where to save a file. The default opens Chrome through the platform
/// layer and has no windows, so it reveals, copies and saves nothing; the settings page gives a desktop with
/// windows; programs that must never start a browser give the closed one.
#pragma once

#include <QString>
#include <filesystem>
#include <optional>

#include "vexilo/platform/ChromeLauncher.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::browserintegration {

class BrowserDesktop {
  public:
    virtual ~BrowserDesktop() = default;

    /// Opens `address` in Chrome; says whether Chrome was not found or why it did not start.
    virtual Expected<void, platform::ChromeLaunchFailure> openWithChrome(const QString& address);
    /// Shows `path` selected in the file manager.
    virtual void reveal(const std::filesystem::path& path);
    virtual void copyText(const QString& text);
    /// The file the user chose to save to; nothing when the user cancelled.
    virtual std::optional<std::filesystem::path> chooseSaveLocation(const QString& suggestedName,
                                                                    const QString& title);
};

/// A desktop that does nothing at all: Chrome counts as not found.
class ClosedDesktop : public BrowserDesktop {
  public:
    Expected<void, platform::ChromeLaunchFailure> openWithChrome(const QString& address) override;
};

}  // namespace vexilo::browserintegration
