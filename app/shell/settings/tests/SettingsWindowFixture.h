/// \file
/// The settings window over the session controller's rig: a profile source the test sets, page factories
/// that count their calls, the pinned preference and a recording window platform; and the pages' controls
/// found by the text a user sees.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <map>
#include <memory>
#include <string>

#include "ControllerFixture.h"
#include "RecordingWindowPlatform.h"
#include "WidgetApplication.h"
#include "app/session/tests/EventLoopWaits.h"
#include "app/shell/settings/AccountProfileSource.h"
#include "app/shell/settings/TranslatorSettingsView.h"
#include "app/shell/windows/ConversationWindowPinning.h"
#include "app/shell/windows/SettingsWindowFit.h"

namespace vexilo::shell::testing {

/// A signed-in profile; `role` in its one organisation, none for no organisation.
inline account::PlatformProfile profile(const std::string& role = "", bool mustChangePassword = false,
                                        const std::string& userID = "u1") {
    account::PlatformProfile signedIn;
    signedIn.userId = userID;
    signedIn.mustChangePassword = mustChangePassword;
    if (!role.empty()) {
        signedIn.organizations =
            std::vector<account::PlatformOrganization>{{.organizationId = "o1", .role = role}};
    }
    return signedIn;
}

/// Lets the deferred measurements and fits run.
inline void settle() {
    session::testing::runQueuedEvents();
}

class SettingsWindowTest : public vexilo::testing::WidgetApplicationFirst,
                           public session::testing::ControllerTest {
  protected:
    TranslatorSettingsView& makeWindow(bool enumerateDevices = false) {
        if (!controller) {
            make(enumerateDevices);
        }
        window =
            std::make_unique<TranslatorSettingsView>(*controller, profiles, factories(), pinning, platform);
        window->move(100, 60);
        window->show();
        settle();
        return *window;
    }

    SettingsPageFactories factories() {
        const auto counted = [this](const std::string& name) {
            return [this, name]() -> QWidget* {
                ++factoryCalls[name];
                return tallPage ? makeTallPage() : nullptr;
            };
        };
        return {counted("account"), counted("team"), counted("whatsapp"), counted("browser")};
    }

    static QWidget* makeTallPage() {
        auto* page = new QWidget;
        page->setMinimumHeight(3000);
        return page;
    }

    ControlView& view() { return window->controlView(); }

    /// The picker or segmented control labelled `label` on the shown page.
    QWidget* control(const QString& label) {
        for (auto* widget : view().findChildren<QWidget*>()) {
            if (widget->accessibleName() == label && widget->isVisible()) {
                return widget;
            }
        }
        ADD_FAILURE() << "no control " << label.toStdString();
        return nullptr;
    }
    QComboBox* picker(const QString& label) { return qobject_cast<QComboBox*>(control(label)); }
    QCheckBox* toggle(const QString& label) {
        for (auto* box : view().findChildren<QCheckBox*>()) {
            if (box->text() == label) {
                return box;
            }
        }
        ADD_FAILURE() << "no switch " << label.toStdString();
        return nullptr;
    }
    QAbstractButton* button(const QString& text) {
        for (auto* candidate : view().findChildren<QAbstractButton*>()) {
            if (candidate->text() == text && candidate->isVisible()) {
                return candidate;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
    /// What the control labelled `label` shows as chosen: the picker's text or the checked segment's.
    QString shown(const QString& label) {
        QWidget* found = control(label);
        if (found == nullptr) {
            return {};
        }
        if (auto* combo = qobject_cast<QComboBox*>(found)) {
            return combo->currentText();
        }
        for (auto* segment : found->findChildren<QAbstractButton*>()) {
            if (segment->isChecked()) {
                return segment->text();
            }
        }
        return {};
    }
    /// Chooses `entry` as a user does: a picker's entry or a segment.
    void choose(const QString& label, const QString& entry) {
        QWidget* found = control(label);
        ASSERT_NE(found, nullptr);
        if (auto* combo = qobject_cast<QComboBox*>(found)) {
            const int index = combo->findText(entry);
            ASSERT_GE(index, 0) << entry.toStdString();
            combo->setCurrentIndex(index);
            emit combo->activated(index);
            return;
        }
        for (auto* segment : found->findChildren<QAbstractButton*>()) {
            if (segment->text() == entry) {
                segment->click();
                return;
            }
        }
        ADD_FAILURE() << "no entry " << entry.toStdString();
    }

    nlohmann::json storedSettings() { return core->command({{"op", "snapshot"}})->at("settings"); }

    AccountProfileSource profiles;
    ConversationWindowPinning pinning{platform::PreferencesStore(home.supportFolder() / "pins.json")};
    widgets::testing::RecordingWindowPlatform platform;
    std::map<std::string, int> factoryCalls;
    bool tallPage = false;
    std::unique_ptr<TranslatorSettingsView> window;
};

}  // namespace vexilo::shell::testing
