/// \file
/// Whether a folder may hold what other processes of the user trust (sockets, locks, shared files).
#pragma once

namespace vexilo::platform {

enum class FolderPrivacy {
    isPrivate,     ///< a folder of this user's own that nobody else may write
    unreadable,    ///< its status could not be read; errno tells why
    symbolicLink,  ///< the name is a link, which someone could point elsewhere
    anotherUsers,  ///< its owner may change its mode or replace what is put in it
    sharedWrites,  ///< its group or others may write it
    notAFolder,
};

/// Checks `folder` itself, never following a link at its name.
FolderPrivacy checkPrivateFolder(const char* folder);

}  // namespace vexilo::platform
