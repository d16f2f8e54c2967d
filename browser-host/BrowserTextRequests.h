/// \file
/// The requests of chat text: "translate", "captureIncoming" and "bindOutgoingOriginals".
#pragma once

#include "browser-host/BrowserTranslationProvider.h"

namespace vexilo::browserhost {

/// Adds "translate", "captureIncoming" and "bindOutgoingOriginals".
void addTextRequestHandlers(RequestHandlers& handlers);

}  // namespace vexilo::browserhost
