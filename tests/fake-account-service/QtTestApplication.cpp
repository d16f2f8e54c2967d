/// \file
/// One QCoreApplication per test process.
#include "QtTestApplication.h"

namespace vexilo::testing {

QCoreApplication& qtApplication() {
    static int argc = 1;
    static char name[] = "vexilo-test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: the application must outlive every Qt object the tests leave to static destruction.
    static QCoreApplication* application =
        QCoreApplication::instance() != nullptr ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *application;
}

}  // namespace vexilo::testing
