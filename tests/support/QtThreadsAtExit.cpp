// Linked into every test-only program. Registered while the program starts, after QtCore has registered the
// static destructor that deletes its threads' key, so this runs before that one at exit; and before Qt's
// D-Bus connections are made, so after the destructor that tells their thread to end.
#include <cstdlib>

#include "QtThreadEnds.h"

namespace {

const bool registered = std::atexit(vexilo::testing::awaitDBusThreadEnded) == 0;

}  // namespace
