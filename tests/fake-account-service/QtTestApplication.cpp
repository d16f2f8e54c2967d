/// \file
/// One QCoreApplication per test process, and the blocking wait for a task.
#include "QtTestApplication.h"

namespace vexilo::testing {

QCoreApplication& qtApplication() {
    static int argc = 1;
    static char name[] = "vexilo-test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: the application must outlive every Qt object the tests leave to static destruction.
    static QCoreApplication* application = QCoreApplication::instance() != nullptr
                                               ? QCoreApplication::instance()
                                               : new QCoreApplication(argc, argv);
    return *application;
}

namespace detail {
QCoro::Task<> storeCompletion(QCoro::Task<> task, std::exception_ptr& thrown) {
    try {
        co_await std::move(task);
    } catch (...) {
        thrown = std::current_exception();
    }
}
}  // namespace detail

void runTask(QCoro::Task<> task) {
    qtApplication();
    std::exception_ptr thrown;
    QCoro::waitFor(detail::storeCompletion(std::move(task), thrown));
    if (thrown) {
        std::rethrow_exception(thrown);
    }
}

}  // namespace vexilo::testing
