/// \file
/// The application over the session tests' controller (real core, fake transport, capture and hooks), a
/// recording WhatsApp integration, a test updater and recording delegate services; nothing ends the test
/// program: the delegate's exit only counts.
#pragma once

#include <QAction>
#include <QMenu>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "ControllerFixture.h"
#include "RecordingWhatsAppLink.h"
#include "RecordingWindowPlatform.h"
#include "UpdateTestSupport.h"
#include "WidgetApplication.h"
#include "app/VexiloApp.h"
#include "app/session/RegisteredController.h"
#include "vexilo/platform/FakeMediaPermissions.h"

namespace vexilo::app::testing {

// The bases are built in the order listed, so WidgetApplicationFirst comes before ControllerTest.
class AppTest : public vexilo::testing::WidgetApplicationFirst, public session::testing::ControllerTest {
  protected:
    // The app is destroyed first. Then the controller registration is cleared, and speech is
    // stopped and waited on until idle.
    ~AppTest() override {
        app_.reset();
        session::registerController(nullptr);
        speech->stop();
        speech->waitUntilIdle();
    }

    // Media permission requests are granted unless a test changes the answer before launching.
    AppTest() { permissions.answer = platform::FakeMediaPermissions::Answer::grant; }

    // Each call builds fresh services whose functions capture this, so the fixture must outlive
    // the app built from them.
    AppServices services() {
        AppServices made{.preferences = platform::PreferencesStore::named(platform::kAppPreferencesDomain)};
        // Builds the controller, registers it, keeps a raw pointer in owned and hands ownership to
        // the app; after the move, controller is empty.
        made.makeController = [this] {
            make();
            session::registerController(controller.get());
            owned = controller.get();
            return std::move(controller);
        };
        made.delegate.startAccountState = [this] { events.push_back("account.start"); };
        made.delegate.setBeforeInstall = [this](shell::AppUpdate::BeforeInstall hook) {
            beforeInstall = std::move(hook);
        };
        made.delegate.startUpdates = [this] { events.push_back("updates.start"); };
        // Counts the exit and records it instead of ending the test program.
        made.delegate.exit = [this] {
            ++exits;
            calls.emplace_back("exit");
        };
        made.delegate.supportFolder = supportFolder;
        made.delegate.permissions = &permissions;
        made.accountState = &accountState;
        made.updater = updater.get();
        // withWhatsApp and trayAvailable must be set before launch: the WhatsApp integration is
        // passed here, and tray availability is read through the function.
        made.whatsApp = withWhatsApp ? &whatsApp : nullptr;
        // Ignores the parts it is given and returns a new QWidget on each call, counting every
        // window made.
        made.makeSettingsWindow = [this](const SettingsWindowParts&) {
            ++settingsWindowsMade;
            return new QWidget;
        };
        made.trayAvailable = [this] { return trayAvailable; };
        made.windowPlatform = &windowPlatform;
        return made;
    }

    // Replaces any earlier app, then runs the events that launch queued once before returning.
    VexiloApp& launch(QStringList arguments = {QStringLiteral("vexilo")}) {
        app_ = std::make_unique<VexiloApp>(services());
        app_->launch(arguments);
        QCoreApplication::processEvents();
        return *app_;
    }

    /// The menu as its lines: "-" for a separator, else the title, "(off)" after a disabled entry.
    std::vector<std::string> menuLines() const {
        std::vector<std::string> lines;
        for (QAction* action : app_->trayMenu()->actions()) {
            // Hidden entries are left out, and a separator that has text shows that text rather
            // than "-".
            if (!action->isVisible()) {
                continue;
            }
            std::string line =
                action->isSeparator() && action->text().isEmpty() ? "-" : action->text().toStdString();
            if (!action->isEnabled()) {
                line += " (off)";
            }
            lines.push_back(line);
        }
        return lines;
    }
    // The first entry whose title matches exactly, or null.
    QAction* menuEntry(const QString& title) const {
        for (QAction* action : app_->trayMenu()->actions()) {
            if (action->text() == title) {
                return action;
            }
        }
        return nullptr;
    }
    // Counts the "whatsapp.stop" entries in events, the list the recording WhatsApp link writes
    // to.
    int whatsAppStops() const {
        return static_cast<int>(std::count(events.begin(), events.end(), "whatsapp.stop"));
    }

    shell::testing::UpdateWorld world;
    // Declared after world, so world is built before the updater is made from it.
    std::unique_ptr<shell::AppUpdate> updater = world.updater();
    accountui::PlatformAccountState accountState{accountui::AccountStateServices{
        .preferences = platform::PreferencesStore::named(platform::kAppPreferencesDomain)}};
    std::vector<std::string> events;
    // The link appends to events, which is declared above it and so already exists.
    vexilo::testing::RecordingWhatsAppLink whatsApp{events};
    bool withWhatsApp = true;
    bool trayAvailable = true;
    widgets::testing::RecordingWindowPlatform windowPlatform;
    platform::FakeMediaPermissions permissions;
    std::filesystem::path supportFolder = home.supportFolder();
    shell::AppUpdate::BeforeInstall beforeInstall;
    session::NativeAppController* owned = nullptr;
    int exits = 0;
    int settingsWindowsMade = 0;

  private:
    std::unique_ptr<VexiloApp> app_;
};

}  // namespace vexilo::app::testing
