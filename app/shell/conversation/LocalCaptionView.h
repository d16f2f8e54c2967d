/// \file
/// The caption area of the conversation window: a header (title, row count, "回到最新"), a divider, and
/// below it a placeholder or, while rows exist, the transcript table with the controller's caption rows.
#pragma once

#include <QWidget>
#include <cstdint>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vexilo::session {
class NativeAppController;
}

namespace vexilo::shell {

class LocalTranscriptTable;

class LocalCaptionView final : public QWidget {
    Q_OBJECT

  public:
    /// Shows `controller`, which outlives the view.
    explicit LocalCaptionView(session::NativeAppController& controller, QWidget* parent = nullptr);

    QLabel* title() const { return title_; }
    QLabel* count() const { return count_; }
    QPushButton* latestButton() const { return latestButton_; }
    /// The placeholder's three lines, or nothing while rows are shown.
    QWidget* placeholder() const { return placeholder_; }
    QLabel* placeholderStatus() const { return placeholderStatus_; }
    /// The table, only while rows exist.
    LocalTranscriptTable* table() const { return table_; }

  private:
    void refresh();
    void showRows();
    void setFollowingLatest(bool following);

    session::NativeAppController& controller_;
    bool followingLatest_ = true;
    std::int64_t followRequest_ = 0;

    QLabel* title_;
    QLabel* count_;
    QPushButton* latestButton_;
    QVBoxLayout* content_;
    QWidget* placeholder_;
    QLabel* placeholderTitle_;
    QLabel* placeholderStatus_;
    LocalTranscriptTable* table_ = nullptr;
};

}  // namespace vexilo::shell
