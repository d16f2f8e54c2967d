/*
 * Classifies a path as a private folder of the effective user, or names the first reason it is
 * not: a symbolic link, another owner, group or other write bits, then not a folder.
 */
#include "vexilo/platform/PrivateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

namespace vexilo::platform {

FolderPrivacy checkPrivateFolder(const char* folder) {
    struct stat status {};
    // lstat, so a link at the path is reported rather than followed.
    if (::lstat(folder, &status) != 0) {
        return FolderPrivacy::unreadable;
    }
    if (S_ISLNK(status.st_mode)) {
        return FolderPrivacy::symbolicLink;
    }
    if (status.st_uid != ::geteuid()) {
        return FolderPrivacy::anotherUsers;
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return FolderPrivacy::sharedWrites;
    }
    return S_ISDIR(status.st_mode) ? FolderPrivacy::isPrivate : FolderPrivacy::notAFolder;
}

}  // namespace vexilo::platform
