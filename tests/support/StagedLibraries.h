/// \file
/// The build tree's private libraries where an installation prefix has them, for tests that run a built
/// program from a prefix of their own.
#pragma once

#include <filesystem>

namespace vexilo::testing {

/// Makes `prefix`/lib/vexilo a link to the build tree's private libraries, where the run path of a program
/// placed in `prefix`/bin looks for them.
void linkPrivateLibraries(const std::filesystem::path& prefix);

}  // namespace vexilo::testing
