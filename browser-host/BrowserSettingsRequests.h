/// \file
/// The requests that read and change the browser settings and chat languages, and the one that clears the
/// translation caches.
#pragma once

#include "browser-host/BrowserTranslationProvider.h"

namespace vexilo::browserhost {

/// Adds "getSettings", "setSettings", "getChatSettings", "setChatLanguage" and "clearTranslationCache".
void addSettingsRequestHandlers(RequestHandlers& handlers);

}  // namespace vexilo::browserhost
