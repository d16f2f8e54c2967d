/*
 * Builds the settings card: a frame styled by object name with the palette's base colour and a
 * faint outline. Optional content sits between two equal stretches, so it stays centred and no
 * wider than 520.
 */
#include "app/shell/settings/ControlSection.h"

#include <QHBoxLayout>

namespace vexilo::shell {

namespace {
constexpr int contentWidth = 520;
}

ControlSection::ControlSection(QWidget* content, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("controlSection"));
    QColor outline = palette().color(QPalette::PlaceholderText);
    // The outline is the placeholder colour at 18 percent opacity; HexArgb keeps that alpha in the
    // style sheet.
    outline.setAlphaF(0.18);
    // Selected by name so the card's look does not reach the controls inside it.
    setStyleSheet(QStringLiteral("QFrame#controlSection { background-color: %1; border: 1px solid %2; "
                                 "border-radius: 10px; }")
                      .arg(palette().color(QPalette::Base).name(), outline.name(QColor::HexArgb)));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(0);
    if (content != nullptr) {
        content->setMaximumWidth(contentWidth);
        layout->addStretch(1);
        // Weighted 1000 against two stretches of 1, the content takes nearly all the width up to
        // its maximum, and the stretches split whatever is left.
        layout->addWidget(content, 1000);
        layout->addStretch(1);
    }
}

}  // namespace vexilo::shell
