// Internal faults: a broken invariant throws InternalFault, which the C interface answers with
// "internal_panic".
#pragma once

#include <stdexcept>

namespace vexilo::core {

struct InternalFault : std::logic_error {
    using std::logic_error::logic_error;
};

// Checks an invariant of the engine's own code; never used for outside input.
inline void expectInternal(bool condition, const char* message) {
    if (!condition) {
        throw InternalFault(message);
    }
}

}  // namespace vexilo::core
