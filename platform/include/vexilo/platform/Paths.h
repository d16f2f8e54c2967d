/// \file
/// The per-user folders every Vexilo process agrees on (XDG base directories).
#pragma once

#include <array>
#include <filesystem>
#include <string>

#include "vexilo/platform/Expected.h"

namespace vexilo::platform {

/// $HOME, or the password database's home when HOME is unset or empty.
std::filesystem::path homeDirectory();

/// The application support folder: $XDG_DATA_HOME/Vexilo, default ~/.local/share/Vexilo.
/// Per-account folders, the bridge socket and diagnostics live below it. Only computed, never created.
std::filesystem::path supportDirectory();

/// The preferences folder: $XDG_CONFIG_HOME/Vexilo, default ~/.config/Vexilo.
std::filesystem::path configDirectory();

/// The data folders of Google Chrome and of Chromium, in that order: $XDG_CONFIG_HOME/google-chrome and
/// $XDG_CONFIG_HOME/chromium (default ~/.config), where the browsers keep their profiles and look for
/// native-messaging host manifests. Only computed, never created.
std::array<std::filesystem::path, 2> chromeDataDirectories();

/// WhatsApp Desktop's shared data folder, "Library/Group Containers/group.net.whatsapp.WhatsApp.shared" in
/// the home folder, where its message and contact databases and media files lie. Only computed.
std::filesystem::path whatsAppDesktopContainer();

/// The cache folder: $XDG_CACHE_HOME/Vexilo, default ~/.cache/Vexilo, for scratch files that may be removed
/// at any time. Only computed, never created.
std::filesystem::path cacheDirectory();

/// The per-user runtime folder for Vexilo: $XDG_RUNTIME_DIR/vexilo, or the support folder when unset.
std::filesystem::path runtimeDirectory();

/// Creates `folder` and its missing parents with mode 0700 from the start; an existing folder of the user's
/// own is left as it is. Returns false when it cannot be created, is not a folder or belongs to another user;
/// errno then tells why (EEXIST when a file holds the name, EPERM for another user's folder).
bool createPrivateDirectories(const std::filesystem::path& folder);

/// createPrivateDirectories for a folder whose sockets, locks and files other processes trust: the folder
/// itself must also be no symbolic link, and neither its group nor others may write it. The error names the
/// folder and says what is wrong with it; a folder refused is left untouched.
Expected<void, std::string> createRuntimeDirectories(const std::filesystem::path& folder);

}  // namespace vexilo::platform
