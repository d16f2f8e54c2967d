/// \file
/// The text of one transcript row (speaker label, source text, translation) as a rich-text document, and its
/// row height at a table width.
#pragma once

#include <QString>
#include <memory>

#include "app/session/captions/LocalCaptionTurn.h"

class QTextDocument;

namespace vexilo::shell {

class TranscriptRowText {
  public:
    TranscriptRowText(const session::LocalCaptionTurn& turn, double fontSize);
    ~TranscriptRowText();
    TranscriptRowText(TranscriptRowText&&) noexcept;
    TranscriptRowText& operator=(TranscriptRowText&&) noexcept;

    /// The text as HTML, for a label.
    const QString& html() const { return html_; }
    /// ceil(text height at max(tableWidth − 32, 100)) + 20; laid out again only for another width.
    int rowHeight(int tableWidth) const;

  private:
    std::unique_ptr<QTextDocument> document_;
    QString html_;
    mutable int measuredWidth_ = -1;
    mutable int measuredHeight_ = 0;
};

}  // namespace vexilo::shell
