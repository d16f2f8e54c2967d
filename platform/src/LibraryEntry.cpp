#include "vexilo/platform/LibraryEntry.h"

#include <dlfcn.h>

namespace vexilo::platform {

Expected<void*, std::string> libraryEntry(const char* library, const char* entry) {
    // Never closed: what it made lives until the process ends.
    void* loaded = dlopen(library, RTLD_NOW | RTLD_LOCAL);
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
