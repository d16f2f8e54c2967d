#include <gtest/gtest.h>

#include "platform/desktop/XlibConnection.h"

// Xlib's macros after GoogleTest's headers; this file is compiled on its own.
#include <X11/Xlib.h>

using vexilo::platform::desktop::XlibConnection;

namespace {

/// Ends the client connection `display` from another connection, as the server does when it goes away.
void killConnection(Display* display) {
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XSync(display, False);
    Display* other = XOpenDisplay(nullptr);
    XKillClient(other, window);
    XSync(other, False);
    XCloseDisplay(other);
}

int foreignBreaks = 0;
int countForeignBreak(Display*) {
    ++foreignBreaks;
    return 0;
}
void keepGoing(Display*, void*) {}

TEST(X11XlibConnection, ReportsProtocolErrorsOnce) {
    auto connection = XlibConnection::open();
    ASSERT_TRUE(connection);
    XMapWindow(connection->display(), 0x1fffffff);
    EXPECT_EQ(connection->takeError(), BadWindow);
    EXPECT_EQ(connection->takeError(), 0);
}

TEST(X11XlibConnection, ALostConnectionIsAStateAndOtherConnectionsKeepTheirHandler) {
    // Another library's handler, installed before and after ours (Qt installs one with its application).
    XSetIOErrorHandler(&countForeignBreak);
    auto first = XlibConnection::open();
    XSetIOErrorHandler(&countForeignBreak);
    auto second = XlibConnection::open();
    ASSERT_TRUE(first && second);
    for (auto* connection : {first.get(), second.get()}) {
        killConnection(connection->display());
        EXPECT_FALSE(connection->lost());
        connection->takeError();
        EXPECT_TRUE(connection->lost()) << "the process goes on";
    }
    EXPECT_EQ(foreignBreaks, 0);

    Display* foreign = XOpenDisplay(nullptr);
    XSetIOErrorExitHandler(foreign, &keepGoing, nullptr);
    killConnection(foreign);
    XSync(foreign, False);
    EXPECT_EQ(foreignBreaks, 1) << "another connection's loss still reaches its own handler";
    XCloseDisplay(foreign);
}

}  // namespace
