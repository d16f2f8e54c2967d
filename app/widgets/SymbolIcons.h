/// \file
/// The shell's own icons, drawn here, keyed by symbol name ("play.fill", "stop.fill", "pin", "pin.fill",
/// "square.and.arrow.up", "gearshape", "exclamationmark.triangle.fill", "xmark", the settings tabs'
/// "person.crop.circle", "person.3", "video", "captions.bubble", "bubble.left.and.bubble.right",
/// "puzzlepiece.extension"; the account header's "person.crop.circle.fill" and "ellipsis.circle"; the
/// WhatsApp overlay's "ellipsis", "paperplane.fill", "mic.fill", and the accessibility state's
/// "checkmark.shield" and "exclamationmark.shield"; the password reset's "exclamationmark.circle.fill" and
/// "checkmark.circle.fill"; the chat-history sidebar's "text.bubble" and "list.bullet"; the update banner's
/// "arrow.down.circle.fill").
#pragma once

#include <QColor>
#include <QIcon>
#include <string_view>

namespace vexilo::widgets {

/// The icon of `symbol` in `colour`; an empty icon for a name not in the table.
QIcon symbolIcon(std::string_view symbol, const QColor& colour);

}  // namespace vexilo::widgets
