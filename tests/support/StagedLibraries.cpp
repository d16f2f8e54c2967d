/// \file
/// The private libraries of a staged installation prefix.
#include "StagedLibraries.h"

namespace vexilo::testing {

void linkPrivateLibraries(const std::filesystem::path& prefix) {
    const std::filesystem::path folder = prefix / VEXILO_INSTALL_PRIVATE_LIBDIR;
    std::filesystem::create_directories(folder.parent_path());
    std::filesystem::create_directory_symlink(VEXILO_PRIVATE_LIBRARY_DIR, folder);
}

}  // namespace vexilo::testing
