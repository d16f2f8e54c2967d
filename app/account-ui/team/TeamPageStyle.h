/// \file
/// The team page's text helpers, shared by the page and its member rows.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QWidget>
#include <string>

namespace vexilo::accountui {

inline QString teamText(const std::string& value) {
    return QString::fromStdString(value);
}

inline void tintTeamText(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

/// The colour of secondary lines.
inline QColor secondaryTeamText(const QWidget* widget) {
    return widget->palette().color(QPalette::PlaceholderText);
}

}  // namespace vexilo::accountui
