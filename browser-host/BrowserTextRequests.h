/// \file
/// The requests of chat text: "translate", "captureIncoming" and "bindOutgoingOriginals".
#pragma once

#include <optional>
#include <string>

#include "browser-host/BrowserTranslationProvider.h"

namespace vexilo::browserhost {

/// Non-empty once white space and line ends are trimmed, and at most 24,000 bytes.
bool isTranslatableText(const std::optional<std::string>& text);

/// Adds "translate", "captureIncoming" and "bindOutgoingOriginals".
void addTextRequestHandlers(RequestHandlers& handlers);

}  // namespace vexilo::browserhost
