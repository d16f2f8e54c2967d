/*
 * Builds one transcript row as a QTextDocument: a bold 12-px speaker label coloured by speaker,
 * then one paragraph each for the non-empty source text and translation at the body font size. The
 * HTML of that document is taken once, in the constructor, so a new font size needs a new object.
 * rowHeight lays the same document out at a width taken from the table width and caches the
 * height, so only a width change costs a new layout.
 */
#include "app/shell/conversation/TranscriptRowText.h"

#include <QApplication>
#include <QPalette>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

namespace vexilo::shell {

namespace {

// The system blue and green of the speaker labels.
const QColor localSpeakerColour(0, 122, 255);
const QColor remoteSpeakerColour(52, 199, 89);

QTextBlockFormat rowParagraph() {
    QTextBlockFormat paragraph;
    // The height mode adds 4 px between lines.
    paragraph.setLineHeight(4, QTextBlockFormat::LineDistanceHeight);
    return paragraph;
}

QTextCharFormat bodyFormat(double fontSize) {
    QFont font = QApplication::font();
    // The size is rounded and kept at 1 px or more, so 13.6 gives 14 and 0.3 gives 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(fontSize))));
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(QApplication::palette().color(QPalette::Text));
    return format;
}

}  // namespace

TranscriptRowText::TranscriptRowText(const session::LocalCaptionTurn& turn, double fontSize)
    : document_(std::make_unique<QTextDocument>()) {
    document_->setDocumentMargin(0);
    QTextCursor cursor(document_.get());
    cursor.setBlockFormat(rowParagraph());

    QFont labelFont = QApplication::font();
    labelFont.setPixelSize(12);
    labelFont.setBold(true);
    QTextCharFormat label;
    label.setFont(labelFont);
    // Any speaker other than "local" gets the green.
    label.setForeground(turn.speaker == "local" ? localSpeakerColour : remoteSpeakerColour);
    cursor.insertText(QString::fromStdString(turn.speakerLabel()), label);

    const QTextCharFormat body = bodyFormat(fontSize);
    for (const std::string* part : {&turn.original, &turn.translation}) {
        // An empty part is skipped, so a row still waiting for its translation has no blank
        // paragraph.
        if (!part->empty()) {
            cursor.insertBlock(rowParagraph(), body);
            cursor.insertText(QString::fromStdString(*part), body);
        }
    }
    html_ = document_->toHtml();
}

TranscriptRowText::~TranscriptRowText() = default;
TranscriptRowText::TranscriptRowText(TranscriptRowText&&) noexcept = default;
TranscriptRowText& TranscriptRowText::operator=(TranscriptRowText&&) noexcept = default;

int TranscriptRowText::rowHeight(int tableWidth) const {
    // For example, 420 gives 388, and anything below 132 gives 100.
    const int width = std::max(tableWidth - 32, 100);
    // measuredWidth_ starts at -1, so the first call always lays out.
    if (width != measuredWidth_) {
        document_->setTextWidth(width);
        measuredWidth_ = width;
        // A text height of 57.3 gives 58 + 20 = 78.
        measuredHeight_ = static_cast<int>(std::ceil(document_->size().height())) + 20;
    }
    return measuredHeight_;
}

}  // namespace vexilo::shell
