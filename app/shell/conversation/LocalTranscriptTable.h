/// \file
/// The scrolling list of caption rows: follows the newest row until the user scrolls away from the end,
/// keeps the top row in place when rows or the width change, jumps to the end on request, can place one row
/// at a given screen position (an anchor), and offers an optional menu to translate one row.
#pragma once

#include <QScrollArea>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/shell/captions/LocalCaptionTurn.h"
#include "app/shell/conversation/LocalTranscriptAnchor.h"
#include "app/shell/conversation/TranscriptRowText.h"

class QLabel;
class QMenu;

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
    void update(const std::vector<LocalCaptionTurn>& turns, std::int64_t followRequest,
                const std::optional<LocalTranscriptAnchor>& externalAnchor);
    using QScrollArea::update;

    bool followingLatest() const { return followingLatest_; }
    const std::vector<LocalCaptionTurn>& turns() const { return turns_; }
    /// The row's top edge in the table, or nothing for an unknown key.
    std::optional<int> rowTop(const std::string& rowKey) const;
    /// The row label widgets, in row order.
    const std::vector<QLabel*>& rowLabels() const { return labels_; }
    QMenu* translationMenu() const { return menu_; }
    /// How many rows were measured so far (every reload and width change measures all rows).
    std::size_t measurements() const { return measurements_; }
    /// How many row texts were built (a row is built once per version).
    std::size_t renderings() const { return renderings_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    /// Over the viewport, in its coordinates.
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    struct Rendered {
        LocalCaptionTurn turn;
        TranscriptRowText text;
    };
    struct RowPosition {
        std::optional<std::string> key;
        int offset = 0;
    };

    const TranscriptRowText& text(std::size_t row);
    void reload(const std::vector<LocalCaptionTurn>& turns);
    void measureRows();
    void layOutRows();
    int tableHeight() const;
    int tableWidth() const;
    std::optional<std::size_t> rowAt(int y) const;
    RowPosition rowPositionAtTop() const;
    void restorePosition(const RowPosition& anchor, int fallback);
    std::optional<std::size_t> externalAnchorRow() const;
    bool placeable() const;
    void scrolled();
    void resized();
    void setFollowing(bool following);
    void translateClickedRow();

    std::vector<LocalCaptionTurn> turns_;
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
    std::unordered_map<std::string, Rendered> rendered_;
    int measuredWidth_ = 0;

    QWidget* rows_;
    QMenu* menu_ = nullptr;
    std::vector<QLabel*> labels_;
    std::vector<int> heights_;
    std::vector<int> tops_;
    std::size_t measurements_ = 0;
    std::size_t renderings_ = 0;
};

}  // namespace vexilo::shell
