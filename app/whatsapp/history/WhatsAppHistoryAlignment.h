/// \file
/// Which loaded message stands in WhatsApp's top-most visible row that fits exactly one of them, and at what
/// screen height: rows are matched by the message key in their identifier, then by text (longest wins, the
/// time of day breaking ties), then voice notes by time and duration. Pure; the time test reads the
/// current time zone on every call.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/whatsapp/history/WhatsAppHistoryRecords.h"
#include "app/whatsapp/history/WhatsAppHistoryViewport.h"

namespace vexilo::whatsapp {

struct WhatsAppHistoryAnchor {
    std::string messageID;  ///< WhatsAppHistoryMessage::id()
    double screenY = 0;     ///< the matched row's top edge, accessibility coordinates (origin top left)

    friend bool operator==(const WhatsAppHistoryAnchor&, const WhatsAppHistoryAnchor&) = default;
};

namespace WhatsAppHistoryAlignment {

/// The anchor of the top-most row (rows sorted by their top edge, stably) that intersects the viewport's
/// frame and fits exactly one of `messages` (in their stored order); none when no row does.
std::optional<WhatsAppHistoryAnchor> anchor(const WhatsAppHistoryViewport& viewport,
                                            const std::vector<WhatsAppHistoryMessage>& messages);
/// Bidirectional marks removed, runs of white space (Unicode White_Space) made one space, ends trimmed.
std::string normalized(std::string_view text);
/// Whether `text` shows the local time of `date` (seconds since 2001-01-01 UTC) as "HH:mm", "H:mm",
/// "h:mm a" or "h:mm", case ignored, not next to another ASCII digit.
bool matchesTime(std::string_view text, double date);

}  // namespace WhatsAppHistoryAlignment

}  // namespace vexilo::whatsapp
