/// \file
/// Code that a program loads only when first needed: a library of its own, loaded by name (dlopen; the build
/// tree's programs find it through their run path, an installation in its library folder) and kept loaded
/// for the process's life, whose one entry point is looked up.
#pragma once

#include <string>

#include "vexilo/platform/Expected.h"

namespace vexilo::platform {

/// The address of `entry` in `library`, or the loader's reason why it cannot be had.
Expected<void*, std::string> libraryEntry(const char* library, const char* entry);

}  // namespace vexilo::platform
