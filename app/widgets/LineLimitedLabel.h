/// \file
/// A word-wrapped label that shows at most a given number of lines, the last one cut short with "…" when the
/// text needs more at the label's width.
#pragma once

#include <QLabel>
#include <QString>

namespace vexilo::widgets {

class LineLimitedLabel final : public QLabel {
  public:
    explicit LineLimitedLabel(int maximumLines, QWidget* parent = nullptr);

    /// The text to show; what fits is shown, again at each resize.
    void setFullText(const QString& text);
    const QString& fullText() const { return fullText_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void showWhatFits();

    int maximumLines_;
    QString fullText_;
};

}  // namespace vexilo::widgets
