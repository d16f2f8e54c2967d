/// \file
/// What WhatsApp's message table shows on screen right now, read through its accessibility tree: the table's
/// frame and its visible rows with their identifiers, spoken texts and frames. Every read is bounded in time
/// (0.12 s with the table found before, 0.35 s when it must be searched) and in the elements it touches.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/whatsapp/overlay/WhatsAppContext.h"
#include "platform/desktop/AccessibilityTree.h"
#include "vexilo/platform/Clock.h"

namespace vexilo::whatsapp {

/// All frames are accessibility frames: origin at the top-left corner of the primary screen, y downwards.
struct WhatsAppVisibleHistoryRow {
    std::string identifier;  ///< the row's accessible id, else ""
    std::string label;       ///< its value, description and title, each one present joined by one space
    platform::desktop::ScreenRect frame;

    friend bool operator==(const WhatsAppVisibleHistoryRow&, const WhatsAppVisibleHistoryRow&) = default;
};

struct WhatsAppHistoryViewport {
    platform::desktop::ScreenRect frame;          ///< the message table's
    std::vector<WhatsAppVisibleHistoryRow> rows;  ///< at most kMaxRows, in the table's order

    friend bool operator==(const WhatsAppHistoryViewport&, const WhatsAppHistoryViewport&) = default;
};

/// How long one read may take, and each call of it may wait for WhatsApp.
struct WhatsAppHistoryViewportLimits {
    std::chrono::milliseconds cachedBudget{120};  ///< a read with the table found before
    std::chrono::milliseconds searchBudget{350};  ///< a read that must search for the table
    std::chrono::milliseconds tableTimeout{30};   ///< each call on the table
    std::chrono::milliseconds rowTimeout{25};     ///< each call on a row
};

/// One per sidebar, used on the sidebar's viewport queue only (one read at a time; no lock).
class WhatsAppHistoryViewportReader {
  public:
    static constexpr std::size_t kMaxRows = 40;
    static constexpr int kSearchDepth = 14;
    static constexpr int kSearchVisits = 90;
    static constexpr std::size_t kSearchChildren = 30;

    /// Reads through `tree`, the one the contexts' elements come from; without one, this session's
    /// accessibility tree, taken at the first read. Deadlines run on `clock`'s uptime. Both outlive the
    /// reader.
    explicit WhatsAppHistoryViewportReader(const platform::Clock& clock = platform::SystemClock::shared(),
                                           platform::desktop::AccessibilityTree* tree = nullptr,
                                           WhatsAppHistoryViewportLimits limits = {});
    virtual ~WhatsAppHistoryViewportReader() = default;
    WhatsAppHistoryViewportReader(const WhatsAppHistoryViewportReader&) = delete;
    WhatsAppHistoryViewportReader& operator=(const WhatsAppHistoryViewportReader&) = delete;

    /// The message table in the context's window (no other field is used) and its visible rows; absent when
    /// the table is not found within the search's limits, its frame cannot be read or its rows not listed.
    /// Rows past the deadline are left out: a read that runs out of time still answers.
    std::optional<WhatsAppHistoryViewport> read(const WhatsAppContext& context);
    /// Forgets the table and the window it was found in (tests count the calls).
    virtual void reset();

  private:
    using Deadline = std::chrono::steady_clock::duration;
    struct Search;
    void search(const platform::desktop::AccessibleElement& element, int depth, Search& walk);
    std::optional<std::vector<platform::desktop::AccessibleElement>> rowElements(
        const platform::desktop::AccessibleElement& table);
    std::optional<WhatsAppVisibleHistoryRow> row(platform::desktop::AccessibleElement element,
                                                 const platform::desktop::ScreenRect& tableFrame);
    bool passed(Deadline deadline) const;
    platform::desktop::AccessibilityTree& tree();

    const platform::Clock& clock_;
    platform::desktop::AccessibilityTree* tree_;
    const WhatsAppHistoryViewportLimits limits_;
    std::optional<platform::desktop::AccessibleElement> table_;
    std::optional<platform::desktop::AccessibleElement> window_;
};

}  // namespace vexilo::whatsapp
