/// \file
/// Code that a program loads only when first needed: a library of its own, loaded by name (dlopen; the build
/// tree's programs find it through their run path, an installation in its library folder) and kept loaded
/// for the process's life, whose one entry point is looked up. Only the library of the program's own build is
/// ever loaded: its file name carries the build ("libvexilo_voice_decoding-0.1.0-7.so").
#pragma once

#include <string>

#include "vexilo/platform/Expected.h"

namespace vexilo::platform {

/// The address of `entry` in the library named `library` ("libvexilo_voice_decoding", or a path ending so)
/// followed by this build and ".so"; or the loader's reason why it cannot be had, which names that file. A
/// library of another build is never loaded, even when it is all there is (after an upgrade of the
/// installation that this program predates).
Expected<void*, std::string> libraryEntry(const char* library, const char* entry);

}  // namespace vexilo::platform
