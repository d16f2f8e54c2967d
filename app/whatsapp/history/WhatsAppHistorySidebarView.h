/// \file
/// The sidebar panel's content: the chosen chat with the chat menu and the close button, the translation
/// controls, the translated transcript (or, without rows, the status and a retry), older records, the
/// alignment buttons, the count and the status lines. It keeps only two things of its own, whether the
/// transcript follows its newest row and the follow-request counter; everything else is the model's, shown
/// again whenever the model publishes, and every action goes to the model.
#pragma once

#include <QWidget>
#include <cstdint>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace vexilo::shell {
class LocalTranscriptTable;
}  // namespace vexilo::shell

namespace vexilo::widgets {
class LineLimitedLabel;
}  // namespace vexilo::widgets

namespace vexilo::whatsapp {

class WhatsAppHistorySidebar;

class WhatsAppHistorySidebarView final : public QWidget {
    Q_OBJECT

  public:
    static constexpr double kFontSize = 14;

    /// `model` outlives the view.
    explicit WhatsAppHistorySidebarView(WhatsAppHistorySidebar& model, QWidget* parent = nullptr);

    bool following() const { return following_; }
    std::int64_t followRequest() const { return followRequest_; }
    void refresh();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void rebuildChatMenu();
    void setFollowing(bool following);

    WhatsAppHistorySidebar& model_;
    bool following_ = true;
    std::int64_t followRequest_ = 0;

    widgets::LineLimitedLabel* title_;
    QToolButton* chats_;
    QMenu* chatMenu_;
    QPushButton* automatic_;
    QCheckBox* original_;
    QCheckBox* followScroll_;
    QProgressBar* busy_;
    QStackedWidget* content_;
    shell::LocalTranscriptTable* table_;
    QLabel* emptyStatus_;
    QPushButton* older_;
    QPushButton* align_;
    QPushButton* latest_;
    QLabel* count_;
    widgets::LineLimitedLabel* status_;
};

}  // namespace vexilo::whatsapp
