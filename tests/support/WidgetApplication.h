/// \file
/// The widgets' application of a test program, on Qt's offscreen platform, made before anything else asks
/// for one.
#pragma once

#include <QApplication>

namespace vexilo::testing {

inline void widgetApplication() {
    if (QCoreApplication::instance() == nullptr) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "vexilo-widget-test";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

}  // namespace vexilo::testing
