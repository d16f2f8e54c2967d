#include "vexilo/platform/LibraryEntry.h"

#include <dlfcn.h>

namespace vexilo::platform {

Expected<void*, std::string> libraryEntry(const char* library, const char* entry) {
    const std::string file = std::string(library) + VEXILO_LOADED_LIBRARY_SUFFIX;
    // Never closed: what it made lives until the process ends.
    void* loaded = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (loaded == nullptr) {
        return Unexpected(std::string(dlerror()));
    }
    void* address = dlsym(loaded, entry);
    if (address == nullptr) {
        return Unexpected(std::string(dlerror()));
    }
    return address;
}

}  // namespace vexilo::platform
