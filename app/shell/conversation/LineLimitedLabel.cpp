/*
 * A word-wrapped QLabel that keeps its full text but shows at most maximumLines_ lines. When the
 * text needs more, the earlier lines are kept as laid out and the last line holds the remainder,
 * elided at the right. The cut is recomputed whenever the text is set and on every resize, so it
 * follows the current width.
 */
#include "app/shell/conversation/LineLimitedLabel.h"

#include <QStringList>
#include <QTextLayout>
#include <QTextOption>

namespace vexilo::shell {

LineLimitedLabel::LineLimitedLabel(int maximumLines, QWidget* parent)
    : QLabel(parent), maximumLines_(maximumLines) {
    setWordWrap(true);
}

void LineLimitedLabel::setFullText(const QString& text) {
    fullText_ = text;
    showWhatFits();
}

void LineLimitedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    showWhatFits();
}

void LineLimitedLabel::showWhatFits() {
    const int width = contentsRect().width();
    // Before the first layout the width can be 0, so the full text is shown and cut on the first
    // resize.
    if (width <= 0) {
        setText(fullText_);
        return;
    }
    QTextLayout layout(fullText_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    int lastStart = -1;
    layout.beginLayout();
    // With a maximum of 2, the first line is appended and the second line's start is recorded. If
    // the text ends sooner, lastStart stays -1. With 1, the very first line's start is recorded.
    // At 0 or below the check never matches and the full text is shown.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() == maximumLines_ - 1) {
            lastStart = line.textStart();
            break;
        }
        lines.append(fullText_.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    // The remainder's whitespace and line breaks are collapsed, so it is measured as one line. If
    // it fits the width, the full text is shown uncut.
    const QString rest = lastStart < 0 ? QString() : fullText_.mid(lastStart).simplified();
    if (lastStart < 0 || fontMetrics().horizontalAdvance(rest) <= width) {
        setText(fullText_);
        return;
    }
    // The lines that fit stay as laid out; the last one holds the rest of the text, cut short.
    lines.append(fontMetrics().elidedText(rest, Qt::ElideRight, width));
    // The kept lines already fit the width, so they are joined with explicit line breaks.
    setText(lines.join(QLatin1Char('\n')));
}

}  // namespace vexilo::shell
