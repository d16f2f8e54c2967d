// Linked into every test-only program. Among its static destructors at exit QtCore deletes the key that holds
// each thread's Qt data; a Qt thread that ends after that (the D-Bus thread, told to end by another static
// destructor; the threads of a pool that has just gone) never runs the key's destructor, never frees its
// data, and the leak check that follows reports the data lost, at random, on a busy machine. The test
// programs keep QtCore's key to the end: such a thread frees its data as it ends, and one still ending when
// the leak check runs is alive and seen by it.
#include <dlfcn.h>
#include <pthread.h>

#include <string_view>

namespace {

bool calledFromQtCore(void* returnAddress) {
    Dl_info caller{};
    return dladdr(returnAddress, &caller) != 0 && caller.dli_fname != nullptr &&
           std::string_view(caller.dli_fname).find("/libQt6Core.so") != std::string_view::npos;
}

}  // namespace

extern "C" int pthread_key_delete(pthread_key_t key) noexcept {
    if (calledFromQtCore(__builtin_return_address(0))) {
        return 0;
    }
    static auto* const systemDelete =
        reinterpret_cast<int (*)(pthread_key_t)>(dlsym(RTLD_NEXT, "pthread_key_delete"));
    return systemDelete(key);
}
