/// \file
/// The browser page over a real integration in a private home and installation (extension and host staged
/// from it), a recording desktop and an activation feed the test fires by hand.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <memory>

#include "ExtensionTrees.h"
#include "RecordingDesktop.h"
#include "app/browser/settings/BrowserExtensionSettingsView.h"
#include "app/session/tests/EventLoopWaits.h"
#include "browser-integration/BrowserExtensionIntegration.h"

namespace vexilo::browsersettings::testing {

struct BrowserPageRig {
    /// Builds the page; the tree can be prepared before.
    BrowserExtensionSettingsView& page() {
        if (!page_) {
            auto desktop = std::make_unique<browserintegration::testing::RecordingDesktop>();
            desktop_ = desktop.get();
            auto integration = std::make_unique<browserintegration::BrowserExtensionIntegration>(
                tree.paths(), preferences(), std::move(desktop));
            page_ = std::make_unique<BrowserExtensionSettingsView>(
                std::move(integration), [this](QWidget&, std::function<void()> activated) {
                    ++activationFeeds;
                    activate = std::move(activated);
                });
        }
        return *page_;
    }
    browserintegration::testing::RecordingDesktop& desktop() {
        page();
        return *desktop_;
    }
    static platform::PreferencesStore preferences() {
        return platform::PreferencesStore::named(platform::kAppPreferencesDomain);
    }

    browserintegration::testing::IntegrationTree tree;
    /// What the page asked to hear of activations; how often it asked.
    std::function<void()> activate;
    int activationFeeds = 0;

  private:
    std::unique_ptr<BrowserExtensionSettingsView> page_;
    browserintegration::testing::RecordingDesktop* desktop_ = nullptr;
};

/// The button under `root` showing `text`; none when there is none.
inline QAbstractButton* button(const QWidget& root, const QString& text) {
    for (auto* candidate : root.findChildren<QAbstractButton*>()) {
        if (candidate->text() == text) {
            return candidate;
        }
    }
    return nullptr;
}

/// The picker under `root` named `label`.
inline QComboBox* picker(const QWidget& root, const QString& label) {
    for (auto* candidate : root.findChildren<QComboBox*>()) {
        if (candidate->accessibleName() == label) {
            return candidate;
        }
    }
    return nullptr;
}

/// Lets the page's queued work run.
inline void settle() {
    session::testing::runQueuedEvents();
}

}  // namespace vexilo::browsersettings::testing
