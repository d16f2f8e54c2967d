#include "app/account-ui/MembershipWebEngineLibrary.h"

#include <QOpenGLContext>
#include <QtGlobal>

#include "vexilo/platform/LibraryEntry.h"

QT_BEGIN_NAMESPACE
// Qt Gui's own, outside its public headers: Qt WebEngine sets the shared context through it too.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace vexilo::accountui {
namespace {

/// What Qt WebEngine does when it is loaded before the application exists: one OpenGL context that every
/// later one shares with, so the engine's frames reach the view as textures. Kept for the process's life.
void shareOpenGLContexts() {
    if (QOpenGLContext::globalShareContext() != nullptr) {
        return;
    }
    auto* shared = new QOpenGLContext;
    shared->setFormat(QSurfaceFormat::defaultFormat());
    shared->create();
    qt_gl_set_global_share_context(shared);
}

MakeMembershipWebEngine loadLibrary() {
    shareOpenGLContexts();
    auto entry = platform::libraryEntry(kMembershipWebLibrary, kMakeMembershipWebEngine);
    if (!entry) {
        qWarning("Membership pages are unavailable: %s", entry.error().c_str());
        return nullptr;
    }
    return reinterpret_cast<MakeMembershipWebEngine>(*entry);
}

}  // namespace

std::unique_ptr<MembershipWebEngine> makeMembershipWebEngine(MembershipWebEngine::Hooks hooks) {
    static const MakeMembershipWebEngine make = loadLibrary();
    if (make == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<MembershipWebEngine>(make(std::move(hooks)));
}

}  // namespace vexilo::accountui
