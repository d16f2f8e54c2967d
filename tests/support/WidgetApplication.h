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

/// A base listed before a fixture's widgets (or before a fixture that would make a plain QCoreApplication),
/// so the widgets' application exists first.
struct WidgetApplicationFirst {
    WidgetApplicationFirst() { widgetApplication(); }
};

}  // namespace vexilo::testing
