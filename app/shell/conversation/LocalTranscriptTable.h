/// \file
/// The scrolling list of caption rows: follows the newest row until the user scrolls away from the end,
/// keeps the top row in place when rows or the width change, jumps to the end on request, can place one row
/// at a given screen position (an anchor), and offers an optional menu to translate one row.
#pragma once

#include <QScrollArea>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/session/captions/LocalCaptionHistory.h"
#include "app/session/captions/LocalCaptionTurn.h"
#include "app/shell/conversation/LocalTranscriptAnchor.h"
#include "app/shell/conversation/TranscriptRowText.h"

class QLabel;
class QMenu;
class QTimer;

namespace vexilo::shell {

class LocalTranscriptTable final : public QScrollArea {
    Q_OBJECT

  public:
    using FollowingCallback = std::function<void(bool)>;
    using AnchorCallback = std::function<void(const LocalTranscriptAnchor&, double appliedScreenY)>;
    using TranslateCallback = std::function<void(const std::string& rowKey)>;

    explicit LocalTranscriptTable(QWidget* parent = nullptr);

    /// Both delivered later from the event loop, never inside an update.
    void setOnFollowingChange(FollowingCallback callback) { onFollowingChange_ = std::move(callback); }
    void setOnAnchorApplied(AnchorCallback callback) { onAnchorApplied_ = std::move(callback); }
    /// With a function, the rows get the menu "翻译／重新翻译这一条"; without, no menu.
    void configureTranslationMenu(TranslateCallback onTranslate);
    /// The body text size; rows take it when next measured or reloaded.
    void setFontSize(double fontSize);

    /// Shows `turns`. Nothing is touched when the list, the follow request, the conversation and the anchor
    /// are unchanged; a changed follow request or conversation jumps to the end.
    void update(const std::vector<session::LocalCaptionTurn>& turns, std::int64_t followRequest,
                const std::optional<LocalTranscriptAnchor>& externalAnchor);
    /// The same for a caption history's list: when this table shows the list as it was before `changes`,
    /// only the rows the changes name are rebuilt and measured, and an unchanged list is not compared.
    void update(const std::vector<session::LocalCaptionTurn>& turns,
                const session::LocalCaptionChanges& changes, std::int64_t followRequest,
                const std::optional<LocalTranscriptAnchor>& externalAnchor);
    using QScrollArea::update;

    bool followingLatest() const { return followingLatest_; }
    const std::vector<session::LocalCaptionTurn>& turns() const { return turns_; }
    /// The row's top edge in the table, or nothing for an unknown key.
    std::optional<int> rowTop(const std::string& rowKey) const;
    /// The label widgets of the rows in and near the view, in row order; rows farther away have none.
    const std::vector<QLabel*>& rowLabels() const { return labels_; }
    QMenu* translationMenu() const { return menu_; }
    /// How many row heights were measured so far: a new or changed row once, and every row again at another
    /// width (the rows in view at once, the others in batches from the event loop).
    std::size_t measurements() const { return measurements_; }
    /// How many row texts were built (a row is built once per version).
    std::size_t renderings() const { return renderings_; }
    /// Whether rows wait to be measured at the current width.
    bool measuring() const { return staleCursor_ < turns_.size(); }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    /// Over the viewport, in its coordinates.
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    /// A row's text with the font size it was built for.
    struct Rendered {
        std::unique_ptr<TranscriptRowText> text;
        double fontSize = 0;
        std::size_t serial = 0;  ///< which building this is, so a label knows whether it holds this text
    };
    struct RowPosition {
        std::optional<std::string> key;
        int offset = 0;
    };

    void showTurns(const std::vector<session::LocalCaptionTurn>& turns,
                   const session::LocalCaptionChanges* changes, bool unchanged, std::int64_t followRequest,
                   const std::optional<LocalTranscriptAnchor>& externalAnchor);
    const TranscriptRowText& text(std::size_t row);
    void reload(const std::vector<session::LocalCaptionTurn>& turns,
                const session::LocalCaptionChanges* changes, bool listChanged);
    /// Rebuilds the rows as `turns`, keeping the text and height of every row that is equal to a shown one.
    /// Returns the first row whose place may have changed.
    std::size_t replaceRows(const std::vector<session::LocalCaptionTurn>& turns);
    std::size_t editRows(const std::vector<session::LocalCaptionTurn>& turns,
                         const session::LocalCaptionChanges& changes);
    void insertRow(std::size_t row, const session::LocalCaptionTurn& turn);
    /// Measures the row at the current width unless it is measured already; true when its height changed.
    bool measure(std::size_t row);
    void computeTops(std::size_t from);
    /// Sizes the rows' widget and the scroll range to the rows.
    void fitRows();
    /// Moves the view to where it belongs, measuring the rows that come into view, then shows their labels.
    void place(const RowPosition& anchor, int fallback);
    void measureLater();
    void measureStaleRows();
    void layOutRowLabels();
    std::pair<std::size_t, std::size_t> rowsNearView() const;
    int tableHeight() const;
    int tableWidth() const;
    std::optional<std::size_t> rowAt(int y) const;
    std::optional<std::size_t> rowOf(const std::string& rowKey) const;
    RowPosition rowPositionAtTop() const;
    /// Scrolls to the place of `anchor` (or `fallback`); returns the external anchor's row when it was
    /// placed.
    std::optional<std::size_t> restorePosition(const RowPosition& anchor, int fallback);
    void reportAnchor(std::size_t row);
    std::optional<std::size_t> externalAnchorRow() const;
    bool placeable() const;
    void scrolled();
    void resized();
    void setFollowing(bool following);
    void translateClickedRow();

    std::vector<session::LocalCaptionTurn> turns_;
    bool followingLatest_ = true;
    FollowingCallback onFollowingChange_;
    AnchorCallback onAnchorApplied_;
    TranslateCallback onTranslate_;
    std::optional<std::string> menuTurnID_;
    double fontSize_ = 16;
    bool applying_ = false;
    std::int64_t request_ = 0;
    std::optional<LocalTranscriptAnchor> externalAnchor_;
    bool followingExternal_ = false;
    /// The caption history revision shown, when the list came from one.
    std::optional<std::uint64_t> shownRevision_;
    int measuredWidth_ = 0;

    // Per row, beside turns_: its text, its height and the width that height was measured at, its top.
    std::vector<Rendered> rendered_;
    std::vector<int> heights_;
    std::vector<int> measuredFor_;
    std::vector<int> tops_;
    /// Rows before it are measured at measuredWidth_.
    std::size_t staleCursor_ = 0;
    QTimer* staleRows_;

    QWidget* rows_;
    QMenu* menu_ = nullptr;
    /// The labels shown, in row order, and hidden ones kept for reuse.
    std::vector<QLabel*> labels_;
    std::vector<QLabel*> spareLabels_;
    /// The serial of the text each shown label holds.
    std::unordered_map<QLabel*, std::size_t> labelTexts_;
    std::size_t measurements_ = 0;
    std::size_t renderings_ = 0;
};

}  // namespace vexilo::shell
