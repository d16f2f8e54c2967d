/// \file
/// The probe's commands that run on Qt's event loop: the bridge's three requests and a started overlay.
/// Each takes the whole command line and returns the exit status.
#pragma once

#include <string_view>

namespace vexilo::whatsapp::probe {

/// translate TEXT CHAT LANG | recognize WAV CHAT LANG [ID] | voice WAV CHAT LANG, with [--host P]
/// [--timeout S]: one JSON line, or the failure's text (and code) and exit 1.
bool isBridgeCommand(std::string_view name);
int runBridgeCommand(int argc, char** argv);

/// overlay [--host P] [--status-file F] [--standalone]: a started controller driven by lines on stdin; in
/// standalone mode with its tray icon.
int runOverlayCommand(int argc, char** argv);

}  // namespace vexilo::whatsapp::probe
