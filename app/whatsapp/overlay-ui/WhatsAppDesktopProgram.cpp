/*
 * Wires the real WhatsApp feature objects together for the running program. programOverlayParts
 * gives the overlay controller platform implementations, plus factories that build voice objects
 * later; each factory captures `access` and the window platform by reference, so both must outlive
 * the controller. The constructor builds the controller and the history sidebar, keeps raw
 * pointers to both and hands their ownership to the integration. The header forwards each
 * WhatsAppDesktopLink call to one of these three objects.
 */
#include "app/whatsapp/overlay-ui/WhatsAppDesktopProgram.h"

#include "app/whatsapp/history/DesktopMenuTracking.h"
#include "app/whatsapp/history/WhatsAppHistorySidebar.h"
#include "app/whatsapp/overlay-ui/OverlayButtonWindow.h"
#include "app/whatsapp/overlay-ui/OverlayNoticeWindows.h"
#include "app/whatsapp/overlay-ui/WhatsAppDesktopMenuView.h"
#include "app/whatsapp/overlay/EnterKeyHook.h"
#include "app/whatsapp/overlay/HostLocation.h"
#include "app/whatsapp/overlay/WhatsAppDesktopPreferences.h"
#include "app/whatsapp/voice/NativeVoiceRoute.h"
#include "app/whatsapp/voice/NativeVoiceSession.h"
#include "app/whatsapp/voice/OverlayVoiceController.h"
#include "app/widgets/WindowPlatform.h"
#include "platform/desktop/X11KeyEventSource.h"

namespace vexilo::whatsapp {

OverlayControllerParts programOverlayParts(WhatsAppAccess& access, widgets::WindowPlatform& windowPlatform) {
    OverlayControllerParts parts;
    parts.panel = std::make_unique<OverlayButtonWindow>(windowPlatform);
    parts.visibility = std::make_unique<OverlayVisibility>(access.desktop().windows);
    parts.enterHook =
        std::make_unique<EnterKeyHook>(std::make_unique<platform::desktop::X11KeyEventSource>());
    parts.menus = std::make_unique<DesktopMenuTracking>();
    parts.notices = std::make_unique<OverlayNoticeWindows>(
        windowPlatform, OverlayStatusFile(OverlayStatusFile::diagnosticURL()));
    // The factory receives the owning controller as an argument, so the voice flow can only be
    // built once a controller exists.
    parts.makeVoice = [&access,
                       &windowPlatform](OverlayController& owner) -> std::unique_ptr<OverlayVoiceFlow> {
        return std::make_unique<OverlayVoiceController>(&owner, access, windowPlatform);
    };
    parts.makeNativeVoiceSession = [&access]() -> std::unique_ptr<OverlayNativeVoiceSession> {
        return std::make_unique<NativeVoiceSession>(platform::audio::AudioServer::system(), access);
    };
    parts.recoverNativeVoiceRoute = [&access] {
        NativeVoiceRoute::recover(platform::audio::AudioServer::system(), access);
    };
    parts.arguments = programArguments();
    return parts;
}

WhatsAppDesktopProgram& WhatsAppDesktopProgram::shared() {
    // Created on the first call and never deleted, so it is not destroyed during static teardown
    // at exit.
    static auto* program = new WhatsAppDesktopProgram(
        WhatsAppDesktopPreferences::shared(), WhatsAppAccess::shared(), widgets::WindowPlatform::desktop());
    return *program;
}

WhatsAppDesktopProgram::WhatsAppDesktopProgram(platform::PreferencesStore defaults, WhatsAppAccess& access,
                                               widgets::WindowPlatform& windowPlatform) {
    auto overlay =
        std::make_unique<OverlayController>(defaults, access, programOverlayParts(access, windowPlatform));
    // The raw pointers are taken before ownership moves into the integration; they stay valid for
    // as long as `integration_` lives.
    overlay_ = overlay.get();
    auto sidebar =
        std::make_unique<WhatsAppHistorySidebar>(defaults, nullptr, nullptr, platform::SystemClock::shared(),
                                                 WhatsAppHistoryDesktop::of(access.desktop()));
    sidebar_ = sidebar.get();
    // `defaults` is moved only here, after the controller and the sidebar have used it.
    integration_ = std::make_unique<WhatsAppDesktopIntegration>(std::move(defaults), std::move(overlay),
                                                                std::move(sidebar), nullptr, access,
                                                                platform::SystemClock::shared());
}

WhatsAppDesktopProgram::~WhatsAppDesktopProgram() = default;

void WhatsAppDesktopProgram::addMenuSection(QMenu& menu) {
    // The view is parented to `menu` through its QObject base, so the menu owns it and nothing
    // here keeps a pointer.
    new WhatsAppDesktopMenuView(*integration_, menu, sidebar_);
}

}  // namespace vexilo::whatsapp
