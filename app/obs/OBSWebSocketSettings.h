/// \file
/// OBS's own obs-websocket settings, read from its configuration folder: plugin_config/obs-websocket/
/// config.json when present (newer OBS), else the [OBSWebSocket] section of global.ini (OBS 29).
#pragma once

#include <filesystem>
#include <string>

#include "app/obs/OBSError.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::obs {

struct OBSWebSocketSettings {
    /// 4455 when the file names none.
    int port = 4455;
    /// Empty when OBS asks for none.
    std::string password;
};

/// OBS's configuration folder: $XDG_CONFIG_HOME/obs-studio, default ~/.config/obs-studio.
std::filesystem::path obsConfigDirectory();

/// The server's port and password. Fails with the system's error when the file cannot be read or parsed,
/// "请在 OBS 工具中启用 WebSocket 服务器后重试。" when the server is off, "OBS WebSocket 端口无效。" for a
/// port outside 1 to 65535.
Expected<OBSWebSocketSettings, OBSError> readOBSWebSocketSettings(const std::filesystem::path& folder);

}  // namespace vexilo::obs
