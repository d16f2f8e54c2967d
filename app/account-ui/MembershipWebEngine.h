/// \file
/// The web engine's part of a membership view: a private, off-the-record web profile of its own (no cookies
/// or storage outlive it), a page that asks before every navigation and opens no windows, no downloads, and
/// the view that shows the page. It lives in a library of its own, libvexilo_membership_web.so, loaded when
/// the first membership page is made (makeMembershipWebEngine()): the web engine's libraries and its OpenGL
/// context are then paid for by the first page, not by every start of the program.
#pragma once

#include <QUrl>
#include <functional>

class QWebEnginePage;
class QWidget;

namespace vexilo::accountui {

class MembershipWebEngine {
  public:
    /// What the engine reports to its view, on the GUI thread.
    struct Hooks {
        /// Whether a navigation of any frame may go to the address; a refused one is dropped.
        std::function<bool(const QUrl&)> allowNavigation;
        std::function<void()> loadStarted;
        std::function<void()> loadFinished;
    };

    /// Tears down the view, its page, then the page's profile.
    virtual ~MembershipWebEngine() = default;

    /// The view to place; the engine deletes it.
    virtual QWidget* view() const = 0;
    virtual QWebEnginePage* page() const = 0;
    virtual void load(const QUrl& url) = 0;
    virtual void stop() = 0;
};

/// The library's one entry point, named kMakeMembershipWebEngine: a new engine part, owned by the caller.
using MakeMembershipWebEngine = MembershipWebEngine* (*)(MembershipWebEngine::Hooks hooks);
inline constexpr const char* kMembershipWebLibrary = "libvexilo_membership_web";
inline constexpr const char* kMakeMembershipWebEngine = "vexilo_make_membership_web_engine";

}  // namespace vexilo::accountui
