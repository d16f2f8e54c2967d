/// \file
/// Opening an address in the user's Chrome: the first of google-chrome-stable, google-chrome and chromium
/// found on PATH, started detached with the address as its one argument.
#pragma once

#include <QString>
#include <optional>

#include "vexilo/platform/Expected.h"

namespace vexilo::platform {

struct ChromeLaunchFailure {
    /// True when no Chrome is on PATH; otherwise the program was found but could not be started.
    bool notFound = false;
    /// Why the start failed (the system's text); empty when not found.
    QString text;
};

/// The path of the first Chrome program on PATH, in the order above.
std::optional<QString> findChrome();

/// Starts Chrome on `address` without waiting for it.
Expected<void, ChromeLaunchFailure> openInChrome(const QString& address);

}  // namespace vexilo::platform
