/// \file
/// The widgets' application of a test program, on Qt's offscreen platform (or on the X server of a run under
/// run-with-xvfb.sh), made before anything else asks for one.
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

/// The widgets' application on the X server named by DISPLAY, drawn by the real platform plugin with the
/// installed fonts.
inline void x11WidgetApplication() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 3;
        static char name[] = "vexilo-screenshot-test";
        static char platform[] = "-platform";
        static char xcb[] = "xcb";
        static char* argv[] = {name, platform, xcb, nullptr};
        new QApplication(argc, argv);
    }
}

/// A base listed before a fixture's widgets (or before a fixture that would make a plain QCoreApplication),
/// so the widgets' application exists first.
struct WidgetApplicationFirst {
    WidgetApplicationFirst() { widgetApplication(); }
};

/// The same for the screenshot cases on a private X server.
struct X11ApplicationFirst {
    X11ApplicationFirst() { x11WidgetApplication(); }
};

}  // namespace vexilo::testing
