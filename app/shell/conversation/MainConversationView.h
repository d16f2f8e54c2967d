/// \file
/// The conversation window "Vexilo": the update banner, then the account area while nobody usable is signed
/// in, otherwise the call controls, the caption list, the status and the error; it asks for a height that
/// suits what it shows and floats while pinned.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "account/client/AccountRecords.h"

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vexilo::session {
class NativeAppController;
}

namespace vexilo::widgets {
class LineLimitedLabel;
class WindowPlatform;
}  // namespace vexilo::widgets

namespace vexilo::shell {

class ConversationWindowLevel;
class ConversationWindowPinning;
class LocalCaptionView;
class SettingsWindowFit;

/// What the window's owner provides.
struct ConversationWindowParts {
    std::function<void()> start;
    std::function<void()> stop;
    std::function<void()> exportRecord;
    /// Shows, raises and activates the one settings window.
    std::function<void()> openSettings;
    /// The account screens; without them the header slot and the account area stay empty.
    std::function<QWidget*()> makeAccountHeader;
    std::function<QWidget*()> makeAccountPanel;
    /// The update banner, owned by the window from then on; may be absent.
    QWidget* banner = nullptr;
};

class MainConversationView final : public QWidget {
    Q_OBJECT

  public:
    MainConversationView(session::NativeAppController& controller, ConversationWindowPinning& pinning,
                         widgets::WindowPlatform& windowPlatform, ConversationWindowParts parts,
                         QWidget* parent = nullptr);
    ~MainConversationView() override;

    /// The signed-in profile, absent while signed out.
    void setProfile(std::optional<account::PlatformProfile> profile);
    /// Whether the updater holds a release or is busy.
    void setUpdateOffered(bool offered);

    int preferredHeight() const;
    bool conversationShown() const;
    bool captionListShown() const;

    QPushButton* startButton() const { return startButton_; }
    QComboBox* languagePicker() const { return picker_; }
    QPushButton* pinButton() const { return pinButton_; }
    QPushButton* exportButton() const { return exportButton_; }
    QPushButton* settingsButton() const { return settingsButton_; }
    widgets::LineLimitedLabel* statusLabel() const { return status_; }
    QWidget* busyIndicator() const { return busyIndicator_; }
    QWidget* errorRow() const { return errorRow_; }
    QLabel* errorLabel() const { return errorText_; }
    QPushButton* dismissErrorButton() const { return dismissError_; }
    LocalCaptionView* captionView() const { return captions_; }
    SettingsWindowFit& fit() const { return *fit_; }

  private:
    QWidget* buildConversationArea();
    QWidget* buildControlRow();
    QWidget* buildStatusRow();
    QWidget* buildErrorRow();
    void refresh();
    void refreshPicker();
    void refreshPin();
    void startOrStop();

    session::NativeAppController& controller_;
    ConversationWindowPinning& pinning_;
    ConversationWindowParts parts_;
    std::optional<account::PlatformProfile> profile_;
    bool updateOffered_ = false;
    bool expandedConversation_ = false;
    bool refreshingPicker_ = false;

    ConversationWindowLevel* level_;
    SettingsWindowFit* fit_;
    QWidget* accountArea_;
    QWidget* conversationArea_;
    QPushButton* startButton_ = nullptr;
    QComboBox* picker_ = nullptr;
    QPushButton* pinButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QPushButton* settingsButton_ = nullptr;
    LocalCaptionView* captions_ = nullptr;
    QWidget* captionDivider_ = nullptr;
    QWidget* statusDot_ = nullptr;
    widgets::LineLimitedLabel* status_ = nullptr;
    QWidget* busyIndicator_ = nullptr;
    QWidget* errorRow_ = nullptr;
    QLabel* errorText_ = nullptr;
    QPushButton* dismissError_ = nullptr;
};

}  // namespace vexilo::shell
