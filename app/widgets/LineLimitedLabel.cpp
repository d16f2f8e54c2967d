#include "app/widgets/LineLimitedLabel.h"

#include <QStringList>
#include <QTextLayout>
#include <QTextOption>

namespace vexilo::widgets {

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
    if (width <= 0) {
        setText(fullText_);
        return;
    }
    // A line break in the text starts a new line, as the label itself shows it.
    QString laidOut = fullText_;
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    int lastStart = -1;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() == maximumLines_ - 1) {
            lastStart = line.textStart();
            break;
        }
        lines.append(fullText_.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (lastStart < 0) {
        setText(fullText_);
        return;
    }
    const QString rest = fullText_.mid(lastStart);
    const auto lineBreak = rest.indexOf(QLatin1Char('\n'));
    const bool moreLines = lineBreak >= 0 && !rest.mid(lineBreak).trimmed().isEmpty();
    if (!moreLines && fontMetrics().horizontalAdvance(rest.simplified()) <= width) {
        setText(fullText_);
        return;
    }
    // The lines that fit stay as laid out; the last one holds the rest of the text (up to a line break in
    // it), cut short.
    const QString last = moreLines ? rest.left(lineBreak).simplified() + QChar(0x2026) : rest.simplified();
    lines.append(fontMetrics().elidedText(last, Qt::ElideRight, width));
    setText(lines.join(QLatin1Char('\n')));
}

}  // namespace vexilo::widgets
