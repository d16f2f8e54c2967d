/// \file
/// The browser page of the settings window: whether the host is registered and the extension enabled in
/// Chrome, the installation actions, the browser-translation settings the extension reads, and the
/// installation guide. It owns an integration of its own (not the one the launch runs), keeps nothing else,
/// shows the integration again whenever it publishes, and refreshes it when shown and when the application
/// becomes active.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;

namespace vexilo::browserintegration {
class BrowserExtensionIntegration;
}

namespace vexilo::browsersettings {

class BrowserInstallGuide;

/// A stored value and the label the page shows for it.
struct SettingChoice {
    const char* value;
    const char* label;
};

/// Calls the callback, for as long as `page` lives, each time the application becomes active.
using ActivationFeed = std::function<void(QWidget& page, std::function<void()> activated)>;
/// QGuiApplication's state turning to active.
ActivationFeed applicationActivation();

class BrowserExtensionSettingsView final : public QWidget {
    Q_OBJECT

  public:
    /// Over a new integration on the user's home and this installation, synchronising at once.
    explicit BrowserExtensionSettingsView(QWidget* parent = nullptr);
    BrowserExtensionSettingsView(std::unique_ptr<browserintegration::BrowserExtensionIntegration> integration,
                                 const ActivationFeed& activation, QWidget* parent = nullptr);
    ~BrowserExtensionSettingsView() override;

    browserintegration::BrowserExtensionIntegration& integration() const { return *integration_; }
    /// The open guide; none while the integration's guide flag is down.
    BrowserInstallGuide* guide() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void showState();
    void followGuideFlag();
    /// The stored Boolean of `key`; true when missing or of another type.
    bool flag(const char* key) const;
    /// The stored text of `key`; `fallback` when missing or of another type.
    QString language(const char* key, const char* fallback) const;
    QCheckBox* flagSwitch(const QString& label, const char* key);
    QComboBox* choicePicker(const QString& label, const std::vector<SettingChoice>& choices, const char* key,
                            const char* fallback);

    struct SwitchBinding {
        QCheckBox* control;
        const char* key;
    };
    struct PickerBinding {
        QComboBox* control;
        const char* key;
        const char* fallback;
    };

    std::unique_ptr<browserintegration::BrowserExtensionIntegration> integration_;
    QLabel* statusSymbol_;
    QLabel* statusText_;
    QLabel* bridgeLine_;
    QWidget* actionRow_;
    QLabel* message_;
    std::vector<SwitchBinding> switches_;
    std::vector<PickerBinding> pickers_;
    QPointer<BrowserInstallGuide> guide_;
};

}  // namespace vexilo::browsersettings
