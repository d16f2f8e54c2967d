#include "platform/desktop/XlibConnection.h"

#include <map>
#include <mutex>

// Xlibint.h defines min and max as macros: after the standard headers.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>

namespace vexilo::platform::desktop {

/// Xlib reports a broken connection to one process-wide handler, whose default prints and exits; ours returns
/// quietly for our own connections and leaves every other one (Qt's) to the handler installed before it.
struct XlibErrorHooks {
    static std::mutex& lock() {
        static std::mutex mutex;
        return mutex;
    }
    static std::map<Display*, XlibConnection*>& ours() {
        static std::map<Display*, XlibConnection*> connections;
        return connections;
    }
    static XIOErrorHandler& previous() {
        static XIOErrorHandler handler = nullptr;
        return handler;
    }

    static void adopt(XlibConnection& connection) {
        {
            std::lock_guard guard(lock());
            // Installed again for each connection, in case another handler (Qt's) came after ours.
            const XIOErrorHandler before = XSetIOErrorHandler(&brokenConnection);
            if (before != &brokenConnection)
                previous() = before;
            ours()[connection.display_] = &connection;
        }
        // Outside our lock: Xlib calls the hooks below with the display's lock held.
        XSetIOErrorExitHandler(connection.display_, &stayAlive, &connection);
        // A private extension's error hook sees every protocol error of this connection first, so no
        // process-wide error handler is involved.
        XExtCodes* codes = XAddExtension(connection.display_);
        if (codes != nullptr)
            XESetError(connection.display_, codes->extension, &recordError);
    }
    static void release(XlibConnection& connection) {
        std::lock_guard guard(lock());
        ours().erase(connection.display_);
    }

    static int brokenConnection(Display* display) {
        XIOErrorHandler before = nullptr;
        {
            std::lock_guard guard(lock());
            if (ours().contains(display))
                return 0;
            before = previous();
        }
        return before != nullptr ? before(display) : 0;
    }
    static void stayAlive(Display*, void* connection) {
        static_cast<XlibConnection*>(connection)->lost_.store(true);
    }

    static int recordError(Display* display, xError* error, XExtCodes*, int* result) {
        *result = 0;
        XlibConnection* connection = nullptr;
        {
            std::lock_guard guard(lock());
            const auto found = ours().find(display);
            if (found != ours().end())
                connection = found->second;
        }
        // Errors arrive on the thread that reads the connection, the only one using it.
        if (connection != nullptr && connection->firstError_ == 0)
            connection->firstError_ = error->errorCode;
        return 1;
    }
};

XlibConnection::XlibConnection(_XDisplay* display) : display_(display) {
    XlibErrorHooks::adopt(*this);
}

std::unique_ptr<XlibConnection> XlibConnection::open() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return nullptr;
    return std::unique_ptr<XlibConnection>(new XlibConnection(display));
}

XlibConnection::~XlibConnection() {
    XlibErrorHooks::release(*this);
    XCloseDisplay(display_);
}

int XlibConnection::takeError() {
    if (!lost())
        XSync(display_, False);
    const int error = firstError_;
    firstError_ = 0;
    return error;
}

}  // namespace vexilo::platform::desktop
