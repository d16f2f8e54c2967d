/// \file
/// Keeping the sidebar's transcript level with WhatsApp's chat: WhatsApp's visible rows read on a queue of
/// their own, matched to the loaded messages and published as the transcript table's anchor, and the table's
/// report of where it placed that anchor. One per sidebar, on the main thread; reads come back to the owner
/// by queued calls.
#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/conversation/LocalTranscriptAnchor.h"
#include "app/whatsapp/history/WhatsAppHistoryRecords.h"
#include "app/whatsapp/history/WhatsAppHistoryViewport.h"
#include "vexilo/platform/Clock.h"
#include "vexilo/platform/SerialQueue.h"

namespace vexilo::whatsapp {

class WhatsAppHistoryScrollAlignment {
  public:
    static constexpr std::chrono::milliseconds kReadInterval{100};
    static constexpr std::chrono::milliseconds kLoadOlderInterval{1000};

    /// What the alignment asks of its owner and tells it; all called on the main thread.
    struct Listener {
        /// Whether a read started for this chat and read generation still applies.
        std::function<bool(const std::string& chat, int generation)> current;
        /// The transcript row of a loaded message.
        std::function<std::string(const WhatsAppHistoryMessage&)> rowID;
        /// anchor() changed.
        std::function<void()> anchorChanged;
        /// status() changed.
        std::function<void()> statusChanged;
        /// An anchor was published, or the table reported where it placed one.
        std::function<void()> aligned;
        /// No loaded message fits WhatsApp's rows; answers whether an older page is being read.
        std::function<bool()> loadOlder;
    };

    /// Reads through `tree`; `messages` are the owner's loaded ones. `owner`, `clock`, `tree` and `messages`
    /// outlive the alignment.
    WhatsAppHistoryScrollAlignment(QObject& owner, const platform::Clock& clock,
                                   platform::desktop::AccessibilityTree& tree,
                                   const std::vector<WhatsAppHistoryMessage>& messages, Listener listener);

    /// Reads WhatsApp's rows in `context`'s window, unless a read runs or, unforced, the last one began
    /// within kReadInterval; `generation` is the owner's, handed back to `current`.
    void read(const WhatsAppContext& context, int generation, bool force);
    /// The row of the top-most message WhatsApp shows becomes the anchor; a forced one is published again.
    void apply(const std::optional<WhatsAppHistoryViewport>& viewport, bool force);
    /// From the transcript table: where (accessibility y) it placed the row of `anchor`.
    void didApplyAnchor(const shell::LocalTranscriptAnchor& anchor, double screenY);

    /// Another chat: the table is searched again and nothing of the last one is kept.
    void forgetChat();
    /// The table is searched again and the anchor goes, with `status` in its place.
    void restart(std::string status);
    /// The anchor goes; the next match publishes one again.
    void dropAnchor();
    /// The next match publishes its anchor even when it did not move.
    void forgetSignature();

    const std::optional<shell::LocalTranscriptAnchor>& anchor() const { return anchor_; }
    const std::string& status() const { return status_; }
    /// The message table's frame as last read.
    const std::optional<platform::desktop::ScreenRect>& viewportFrame() const { return viewportFrame_; }
    /// Adds the alignment's own entries to the diagnostics snapshot `state`.
    void describe(nlohmann::json& state) const;

  private:
    friend class WhatsAppHistorySidebarTestAccess;

    bool olderThan(const std::optional<std::chrono::steady_clock::duration>& moment,
                   std::chrono::milliseconds span) const;
    void publishAnchor(std::optional<shell::LocalTranscriptAnchor> value);
    void publishStatus(std::string value);
    void loadOlder();

    QObject& owner_;
    const platform::Clock& clock_;
    const std::vector<WhatsAppHistoryMessage>& messages_;
    Listener listener_;
    std::shared_ptr<WhatsAppHistoryViewportReader> reader_;
    /// Its destructor runs what it holds: declared after everything a read touches.
    platform::SerialQueue queue_{"app.vexilo.whatsapp.viewport"};

    std::optional<shell::LocalTranscriptAnchor> anchor_;
    std::string status_ = "等待可见消息对应";
    // An empty moment is the distant past.
    std::optional<std::chrono::steady_clock::duration> lastRead_;
    bool reading_ = false;
    std::optional<platform::desktop::ScreenRect> viewportFrame_;
    int visibleRowCount_ = 0;
    std::string lastSignature_;
    std::int64_t revision_ = 0;
    std::int64_t appliedRevision_ = 0;
    double errorPixels_ = 0;
    std::optional<std::chrono::steady_clock::duration> lastLoadOlder_;
};

}  // namespace vexilo::whatsapp
