/// \file
/// A connection and thread of one event source's own on X11 (XInput 2.2): the raw events it names are
/// selected on the root window, and its thread hands each event read to the source's client until stopped or
/// until the connection breaks. Included by the X11 sources only: it brings in Xlib's macros.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <thread>
#include <vector>

namespace vexilo::platform::desktop {

class XlibConnection;

class XInputReader {
  public:
    /// What a source does on one started connection; called on the reader's thread, except `prepare`.
    class Client {
      public:
        virtual ~Client() = default;
        /// Requests of the source's own on the new connection (grabs, settings), before the raw events are
        /// selected; a protocol error of any of them fails the start.
        virtual void prepare(Display*) {}
        /// An event of the core protocol (a grabbed key).
        virtual void core(Display*, XEvent&) {}
        /// One of the selected raw events (`type` is its XI_Raw… type).
        virtual void raw(Display*, int type, const XIRawEvent&) = 0;
        /// After each batch of events read, while the connection holds.
        virtual void batchRead(Display*) {}
    };

    /// `threadName`: at most 15 bytes (the kernel keeps no more); `rawEvents`: the XI_Raw… types selected.
    XInputReader(const char* threadName, std::initializer_list<int> rawEvents);
    ~XInputReader();
    XInputReader(const XInputReader&) = delete;
    XInputReader& operator=(const XInputReader&) = delete;

    /// False without a display or XInput 2.2, or when a request fails; true at once while running.
    bool start(std::unique_ptr<Client> client, std::function<void()> lost);
    void stop();
    bool running() const;

  private:
    class Session;

    const char* threadName_;
    std::vector<int> rawEvents_;
    std::unique_ptr<Session> session_;
};

}  // namespace vexilo::platform::desktop
