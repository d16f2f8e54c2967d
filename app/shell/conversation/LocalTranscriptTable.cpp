/*
 * Shows caption turns as a scrolling list of rows, keeping per-row vectors beside `turns_` (text,
 * height, the width it was measured at, top) and creating labels only for rows in and near the
 * view. `update` passes to `showTurns`, which decides whether to `reload`; `reload` edits or
 * replaces the rows, recomputes tops from the first row that moved, and `place` scrolls back to
 * the external anchor, the end, or the saved top row, measuring rows that come into view. Rows not
 * yet measured at the current width are measured in batches from a zero-interval single-shot
 * timer. While the table moves itself, `applying_` makes `scrolled` and `resized` ignore the
 * scroll and resize signals this causes.
 */
#include "app/shell/conversation/LocalTranscriptTable.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace vexilo::shell {

namespace {

// Gap after every row: added between tops and once more at the end of the table height.
constexpr int rowSpacing = 6;
// Left offset of each label; it is also taken twice off the measured width to give the label
// width.
constexpr int textInset = 16;
// Vertical inset of a label in its row; the label is the row height minus twice this.
constexpr int textTop = 10;
// A view whose bottom is within this many pixels of the table's end counts as following the newest
// row.
constexpr int followingDistance = 30;
/// Rows measured per turn of the event loop after a width change; the rows in view are measured at once.
constexpr std::size_t staleBatch = 200;
/// Hidden labels kept for rows that come into view.
constexpr std::size_t spareLimit = 32;

/// The conversation of a list: the first two non-empty ":" fields of its first row's key (session and epoch).
std::optional<std::vector<std::string>> conversationPrefix(
    const std::vector<session::LocalCaptionTurn>& turns) {
    // An empty list gives nullopt, which never equals a non-empty list's fields, so going from no
    // rows to some counts as a new conversation.
    if (turns.empty()) {
        return std::nullopt;
    }
    std::vector<std::string> fields;
    const std::string& key = turns.front().id;
    std::size_t begin = 0;
    // Empty fields are skipped: "s::e:9" gives "s" and "e". A key without ":" gives one field and
    // stops, since `begin` then passes the key's size.
    while (fields.size() < 2 && begin <= key.size()) {
        const std::size_t end = std::min(key.find(':', begin), key.size());
        if (end > begin) {
            fields.push_back(key.substr(begin, end - begin));
        }
        begin = end + 1;
    }
    return fields;
}

}  // namespace

LocalTranscriptTable::LocalTranscriptTable(QWidget* parent)
    : QScrollArea(parent), staleRows_(new QTimer(this)), rows_(new QWidget) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Not resizable: `fitRows` sets the rows widget to the measured width and the table height
    // itself.
    setWidgetResizable(false);
    setWidget(rows_);
    viewport()->setAutoFillBackground(false);
    rows_->setAutoFillBackground(false);
    staleRows_->setSingleShot(true);
    // Interval 0 with single shot makes the stale-row batch run on the next turn of the event
    // loop.
    staleRows_->setInterval(0);
    connect(staleRows_, &QTimer::timeout, this, [this] { measureStaleRows(); });
    // Every scroll bar move, including the table's own, reaches `scrolled`, which checks
    // `applying_`.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrolled(); });
}

void LocalTranscriptTable::configureTranslationMenu(TranslateCallback onTranslate) {
    onTranslate_ = std::move(onTranslate);
    // An empty function removes the menu; a function with an existing menu only replaces the
    // callback, so the item is created once.
    if (!onTranslate_) {
        delete menu_;
        menu_ = nullptr;
    } else if (menu_ == nullptr) {
        menu_ = new QMenu(this);
        QAction* item = menu_->addAction(QStringLiteral("翻译／重新翻译这一条"));
        connect(item, &QAction::triggered, this, [this] { translateClickedRow(); });
    }
    // Over a row the label's own copy menu would hide the translation menu.
    for (const auto* labels : {&labels_, &spareLabels_}) {
        for (QLabel* label : *labels) {
            // With NoContextMenu the right-click passes up to the table's own `contextMenuEvent`.
            label->setContextMenuPolicy(menu_ != nullptr ? Qt::NoContextMenu : Qt::DefaultContextMenu);
        }
    }
}

void LocalTranscriptTable::setFontSize(double fontSize) {
    if (fontSize != fontSize_) {
        fontSize_ = fontSize;
        // Each row takes the new size when it is next measured.
        std::fill(measuredFor_.begin(), measuredFor_.end(), -1);
        staleCursor_ = 0;
    }
}

void LocalTranscriptTable::update(const std::vector<session::LocalCaptionTurn>& turns,
                                  std::int64_t followRequest,
                                  const std::optional<LocalTranscriptAnchor>& externalAnchor) {
    // A plain list breaks the revision chain, so the next `update` with changes cannot be taken as
    // following this one and is compared in full.
    shownRevision_.reset();
    showTurns(turns, nullptr, false, followRequest, externalAnchor);
}

void LocalTranscriptTable::update(const std::vector<session::LocalCaptionTurn>& turns,
                                  const session::LocalCaptionChanges& changes, std::int64_t followRequest,
                                  const std::optional<LocalTranscriptAnchor>& externalAnchor) {
    // Example: shown revision 7 and changes for 8 apply as edits; 7 again changes nothing; 9 or no
    // shown revision rebuilds by comparing the lists. Without a shown revision, `unchanged` and
    // `following` are both false.
    const bool unchanged = shownRevision_ == changes.revision;
    const bool following = shownRevision_ && *shownRevision_ + 1 == changes.revision;
    shownRevision_ = changes.revision;
    showTurns(turns, following ? &changes : nullptr, unchanged, followRequest, externalAnchor);
}

void LocalTranscriptTable::showTurns(const std::vector<session::LocalCaptionTurn>& turns,
                                     const session::LocalCaptionChanges* changes, bool unchanged,
                                     std::int64_t followRequest,
                                     const std::optional<LocalTranscriptAnchor>& externalAnchor) {
    const bool anchorChanged = externalAnchor != externalAnchor_;
    if (anchorChanged) {
        externalAnchor_ = externalAnchor;
        // A new anchor turns on following it (and following the end); a nullopt anchor turns
        // external following off.
        followingExternal_ = externalAnchor.has_value();
        if (followingExternal_) {
            setFollowing(true);
        }
    }
    bool forced = false;
    // A new conversation or a new follow request jumps to the end, and the table re-places even
    // when the list itself is the same.
    if (conversationPrefix(turns_) != conversationPrefix(turns) || followRequest != request_) {
        setFollowing(true);
        forced = true;
    }
    request_ = followRequest;
    // Changes from a history imply a change without comparing; otherwise the lists are compared
    // element by element.
    const bool listChanged = !unchanged && (changes != nullptr || turns != turns_);
    if (forced || listChanged || anchorChanged) {
        // Without a list change this only re-places the view, for a forced jump or a moved anchor.
        reload(turns, listChanged ? changes : nullptr, listChanged);
    }
}

void LocalTranscriptTable::reload(const std::vector<session::LocalCaptionTurn>& turns,
                                  const session::LocalCaptionChanges* changes, bool listChanged) {
    // The scroll value and top row are taken before the rows change, so `place` can put the same
    // row back at the same offset.
    const int y = verticalScrollBar()->value();
    const RowPosition position = rowPositionAtTop();
    applying_ = true;
    // The first reload takes the viewport width; later widths come from `resized`.
    if (measuredWidth_ == 0) {
        measuredWidth_ = tableWidth();
    }
    if (listChanged) {
        const bool allMeasured = !measuring();
        const std::size_t from = changes != nullptr ? editRows(turns, *changes) : replaceRows(turns);
        // When nothing was stale, the edited rows were just measured by the edit, so the cursor
        // goes to the end; otherwise it falls back to the first edited row so the batches cover
        // it.
        staleCursor_ = allMeasured ? turns_.size() : std::min(staleCursor_, from);
        computeTops(from);
    }
    place(position, y);
    applying_ = false;
    measureLater();
}

std::size_t LocalTranscriptTable::replaceRows(const std::vector<session::LocalCaptionTurn>& turns) {
    // A key that appears twice maps to its first row.
    std::unordered_map<std::string, std::size_t> shown;
    for (std::size_t row = 0; row < turns_.size(); ++row) {
        shown.try_emplace(turns_[row].id, row);
    }
    std::vector<Rendered> rendered(turns.size());
    std::vector<int> heights(turns.size(), 0);
    std::vector<int> measuredFor(turns.size(), -1);
    for (std::size_t row = 0; row < turns.size(); ++row) {
        const auto found = shown.find(turns[row].id);
        // A row is reused only when its turn is equal to the shown one, which keeps its text,
        // height and measured width.
        if (found != shown.end() && turns_[found->second] == turns[row]) {
            rendered[row] = std::move(rendered_[found->second]);
            heights[row] = heights_[found->second];
            measuredFor[row] = measuredFor_[found->second];
        }
    }
    turns_ = turns;
    rendered_ = std::move(rendered);
    heights_ = std::move(heights);
    measuredFor_ = std::move(measuredFor);
    for (std::size_t row = 0; row < turns_.size(); ++row) {
        // Only rows without reused text are measured here; 0 is returned because any row may have
        // moved.
        if (!rendered_[row].text) {
            measure(row);
        }
    }
    return 0;
}

// Edits make room for new and changed rows first; their contents come from `turns` once every edit is done,
// where the positions are final.
std::size_t LocalTranscriptTable::editRows(const std::vector<session::LocalCaptionTurn>& turns,
                                           const session::LocalCaptionChanges& changes) {
    // Starting at the size means that with no edits no row moves.
    std::size_t from = turns_.size();
    if (changes.cleared) {
        turns_.clear();
        rendered_.clear();
        heights_.clear();
        measuredFor_.clear();
        from = 0;
    }
    // Each edit's position counts in the list as left by the edits before it; Insert and Replace
    // leave an empty text that the loop below fills.
    for (const session::LocalCaptionEdit& edit : changes.edits) {
        const std::size_t row = edit.position;
        const auto at = [row](auto& values) { return values.begin() + static_cast<std::ptrdiff_t>(row); };
        from = std::min(from, row);
        switch (edit.kind) {
            case session::LocalCaptionEdit::Kind::Insert:
                turns_.emplace(at(turns_));
                rendered_.emplace(at(rendered_));
                heights_.insert(at(heights_), 0);
                measuredFor_.insert(at(measuredFor_), -1);
                break;
            case session::LocalCaptionEdit::Kind::Replace:
                rendered_[row] = {};
                measuredFor_[row] = -1;
                break;
            case session::LocalCaptionEdit::Kind::Remove:
                turns_.erase(at(turns_));
                rendered_.erase(at(rendered_));
                heights_.erase(at(heights_));
                measuredFor_.erase(at(measuredFor_));
                break;
        }
    }
    // Example: 5 rows, then Insert at 5 and Replace at 2, must leave 6 rows; any other count means
    // a different base list, and a full rebuild follows.
    if (turns_.size() != turns.size()) {  // not the list these changes were made from
        return replaceRows(turns);
    }
    for (std::size_t row = from; row < turns_.size(); ++row) {
        if (!rendered_[row].text) {
            // Only rows with an empty text, the inserted and replaced ones, take their turn from
            // `turns` and are measured.
            turns_[row] = turns[row];
            measure(row);
        }
    }
    return from;
}

const TranscriptRowText& LocalTranscriptTable::text(std::size_t row) {
    Rendered& rendered = rendered_[row];
    // Texts are built on first use and rebuilt after a font size change; each build gets a new
    // serial so labels holding the old text are detected.
    if (!rendered.text || rendered.fontSize != fontSize_) {
        rendered.text = std::make_unique<TranscriptRowText>(turns_[row], fontSize_);
        rendered.fontSize = fontSize_;
        rendered.serial = ++renderings_;
    }
    return *rendered.text;
}

bool LocalTranscriptTable::measure(std::size_t row) {
    // A row already measured at this width is skipped, so repeated passes over the same rows cost
    // nothing.
    if (measuredFor_[row] == measuredWidth_) {
        return false;
    }
    const int height = text(row).rowHeight(measuredWidth_);
    ++measurements_;
    measuredFor_[row] = measuredWidth_;
    // Callers recompute tops only from the first row whose height changed.
    const bool changed = height != heights_[row];
    heights_[row] = height;
    return changed;
}

void LocalTranscriptTable::computeTops(std::size_t from) {
    tops_.resize(turns_.size());
    for (std::size_t row = from; row < turns_.size(); ++row) {
        // Example: heights 40 and 60 give tops 0, 46 and 112. Tops before `from` must already be
        // right, since each row builds on the one above.
        tops_[row] = row == 0 ? 0 : tops_[row - 1] + heights_[row - 1] + rowSpacing;
    }
}

void LocalTranscriptTable::fitRows() {
    // The scroll range ends where the table's last pixel reaches the viewport bottom, and is 0
    // when the table fits.
    const int bottom = std::max(0, tableHeight() - viewport()->height());
    rows_->resize(measuredWidth_, tableHeight());
    verticalScrollBar()->setRange(0, bottom);
    verticalScrollBar()->setPageStep(viewport()->height());
}

void LocalTranscriptTable::place(const RowPosition& anchor, int fallback) {
    // Rows coming into view may not be measured at this width yet; measuring them can move the place again.
    std::optional<std::size_t> anchored;
    // At most four passes: each measures the rows now near the view, and when a height changed,
    // the tops from that row and the scroll position are redone; after four passes the position is
    // used as it stands.
    for (int pass = 0; pass < 4; ++pass) {
        anchored = restorePosition(anchor, fallback);
        const auto [first, last] = rowsNearView();
        std::optional<std::size_t> changed;
        for (std::size_t row = first; row < last; ++row) {
            if (measure(row) && !changed) {
                changed = row;
            }
        }
        if (!changed) {
            break;
        }
        computeTops(*changed);
    }
    layOutRowLabels();
    if (anchored) {
        reportAnchor(*anchored);
    }
}

void LocalTranscriptTable::measureLater() {
    // The timer is started only while rows are stale and no batch is already pending.
    if (measuring() && !staleRows_->isActive()) {
        staleRows_->start();
    }
}

void LocalTranscriptTable::measureStaleRows() {
    const int y = verticalScrollBar()->value();
    const RowPosition position = rowPositionAtTop();
    std::optional<std::size_t> changed;
    // Only rows actually measured count toward the batch of 200; rows already measured at this
    // width are passed over for free.
    for (std::size_t measured = 0; staleCursor_ < turns_.size() && measured < staleBatch; ++staleCursor_) {
        if (measuredFor_[staleCursor_] != measuredWidth_) {
            ++measured;
            if (measure(staleCursor_) && !changed) {
                changed = staleCursor_;
            }
        }
    }
    if (changed) {
        applying_ = true;
        computeTops(*changed);
        // The saved top row is put back so measuring rows above the view does not move what the
        // user sees.
        place(position, y);
        applying_ = false;
    }
    // Re-arms the timer until the cursor reaches the end.
    measureLater();
}

std::pair<std::size_t, std::size_t> LocalTranscriptTable::rowsNearView() const {
    // A view's height above and below the view, so that short scrolls find their rows ready.
    const int height = viewport()->height();
    const int top = verticalScrollBar()->value() - height;
    const int bottom = verticalScrollBar()->value() + 2 * height;
    // Example: view height 100 at value 300 and tops 0, 100, …, 600 give the band 200 to 500;
    // upper_bound minus one yields row 2, which holds y 200, and lower_bound yields row 5, so rows
    // 2 to 4 are in range.
    const auto first = std::upper_bound(tops_.begin(), tops_.end(), top);
    const auto last = std::lower_bound(tops_.begin(), tops_.end(), bottom);
    return {first == tops_.begin() ? 0 : static_cast<std::size_t>(first - tops_.begin()) - 1,
            static_cast<std::size_t>(last - tops_.begin())};
}

// Labels are matched to rows by text serial, so a label still holding a row's current text keeps
// it without `setText`; the others are hidden and kept as spares.
void LocalTranscriptTable::layOutRowLabels() {
    const auto [first, last] = rowsNearView();
    std::unordered_map<std::size_t, QLabel*> holding;
    for (QLabel* label : labels_) {
        holding.emplace(labelTexts_.at(label), label);
    }
    std::vector<QLabel*> labels;
    labels.reserve(last - first);
    for (std::size_t row = first; row < last; ++row) {
        // Built first so the row's serial is current (after a font change) before the lookup.
        text(row);
        const auto held = holding.find(rendered_[row].serial);
        labels.push_back(held == holding.end() ? nullptr : held->second);
        if (held != holding.end()) {
            holding.erase(held);
        }
    }
    for (const auto& [serial, label] : holding) {
        label->hide();
        labelTexts_.erase(label);
        spareLabels_.push_back(label);
    }
    QFont body = font();
    // The pixel size is rounded and at least 1: 15.5 gives 16.
    body.setPixelSize(std::max(1, static_cast<int>(std::lround(fontSize_))));
    // The width the heights were measured at, which a change of one pixel leaves as it is.
    const int width = std::max(measuredWidth_ - 2 * textInset, 0);
    for (std::size_t index = 0; index < labels.size(); ++index) {
        const std::size_t row = first + index;
        QLabel*& label = labels[index];
        if (label == nullptr) {
            if (spareLabels_.empty()) {
                label = new QLabel(rows_);
                label->setTextFormat(Qt::RichText);
                label->setWordWrap(true);
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
                label->setContextMenuPolicy(menu_ != nullptr ? Qt::NoContextMenu : Qt::DefaultContextMenu);
            } else {
                label = spareLabels_.back();
                spareLabels_.pop_back();
            }
            label->setFont(body);
            // Text is set only on a label newly taken for a row.
            label->setText(text(row).html());
            labelTexts_[label] = rendered_[row].serial;
        }
        label->setGeometry(textInset, tops_[row] + textTop, width, heights_[row] - 2 * textTop);
        label->show();
    }
    // Spares beyond the limit are deleted, so hidden labels do not pile up after long scrolls.
    while (spareLabels_.size() > spareLimit) {
        delete spareLabels_.back();
        spareLabels_.pop_back();
    }
    labels_ = std::move(labels);
}

int LocalTranscriptTable::tableHeight() const {
    // Includes the spacing after the last row; an empty list has height 0.
    return turns_.empty() ? 0 : tops_.back() + heights_.back() + rowSpacing;
}

int LocalTranscriptTable::tableWidth() const {
    return viewport()->width();
}

std::optional<std::size_t> LocalTranscriptTable::rowOf(const std::string& rowKey) const {
    // Linear search; with duplicate keys the first row wins.
    const auto found = std::find_if(turns_.begin(), turns_.end(),
                                    [&](const session::LocalCaptionTurn& turn) { return turn.id == rowKey; });
    return found == turns_.end() ? std::nullopt
                                 : std::optional(static_cast<std::size_t>(found - turns_.begin()));
}

std::optional<int> LocalTranscriptTable::rowTop(const std::string& rowKey) const {
    const auto row = rowOf(rowKey);
    return row ? std::optional(tops_[*row]) : std::nullopt;
}

std::optional<std::size_t> LocalTranscriptTable::rowAt(int y) const {
    if (y < 0 || y >= tableHeight()) {
        return std::nullopt;
    }
    // The gap below a row and the end spacing count as that row: with tops 0 and 46, y 43 gives
    // row 0.
    const auto next = std::upper_bound(tops_.begin(), tops_.end(), y);
    return static_cast<std::size_t>(next - tops_.begin()) - 1;
}

LocalTranscriptTable::RowPosition LocalTranscriptTable::rowPositionAtTop() const {
    const int y = verticalScrollBar()->value();
    const auto row = rowAt(y);
    if (!row) {
        return {};
    }
    // The offset is how far into the row the view's top edge falls; an empty table gives no key.
    return {turns_[*row].id, y - tops_[*row]};
}

bool LocalTranscriptTable::placeable() const {
    return isVisible();
}

std::optional<std::size_t> LocalTranscriptTable::externalAnchorRow() const {
    // Only while following the anchor, with the table visible and the anchor's key in the list.
    if (!followingExternal_ || !externalAnchor_ || !placeable()) {
        return std::nullopt;
    }
    return rowOf(externalAnchor_->id);
}

std::optional<std::size_t> LocalTranscriptTable::restorePosition(const RowPosition& anchor, int fallback) {
    // Fitting first makes the scroll maximum match the current rows.
    fitRows();
    const int bottom = verticalScrollBar()->maximum();
    double target = fallback;
    const auto anchorRow = externalAnchorRow();
    if (anchorRow) {
        const int clipTop = viewport()->mapToGlobal(QPoint(0, 0)).y();
        // Puts the anchor row's top at the given screen y: row top 500, screenY 300, viewport top
        // at screen 200 give target 400, so the row shows 100 pixels into the view.
        target = tops_[*anchorRow] - (externalAnchor_->screenY - clipTop);
    } else if (followingLatest_) {
        target = bottom;
    } else if (anchor.key) {
        if (const auto top = rowTop(*anchor.key)) {
            target = *top + anchor.offset;
        }
    }
    // A non-finite target goes to the top.
    if (!std::isfinite(target)) {
        target = 0;
    }
    verticalScrollBar()->setValue(
        static_cast<int>(std::lround(std::clamp(target, 0.0, static_cast<double>(bottom)))));
    return anchorRow;
}

void LocalTranscriptTable::reportAnchor(std::size_t row) {
    if (!onAnchorApplied_) {
        return;
    }
    const int clipTop = viewport()->mapToGlobal(QPoint(0, 0)).y();
    // The screen y the row actually landed at, which differs from the anchor's when the target was
    // clamped.
    const double applied = clipTop + tops_[row] - verticalScrollBar()->value();
    // Callback and anchor are copied so the posted call does not read the table's later state.
    QTimer::singleShot(0, this, [callback = onAnchorApplied_, anchor = *externalAnchor_, applied] {
        callback(anchor, applied);
    });
}

void LocalTranscriptTable::scrolled() {
    if (applying_) {
        // During placement the value comes from `place` or `measureStaleRows`, which keep
        // following and the anchor as they are.
        return;  // the placement shows its own rows
    }
    followingExternal_ = false;
    const int y = verticalScrollBar()->value();
    const int visibleBottom = y + viewport()->height();
    // Example: table 1000 high, view 300 at value 680 leaves 20 pixels below, within 30, so
    // following turns on.
    setFollowing(tableHeight() - visibleBottom <= followingDistance);
    // Rows that come into view are measured before they are shown; the top row stays where the user put it.
    const auto top = rowAt(y);
    const auto [first, last] = rowsNearView();
    std::optional<std::size_t> changed;
    for (std::size_t row = first; row < last; ++row) {
        if (measure(row) && !changed) {
            changed = row;
        }
    }
    if (changed) {
        applying_ = true;
        // The offset into the top row is kept so the row stays put when heights above it change.
        const int offset = top ? y - tops_[*top] : 0;
        computeTops(*changed);
        fitRows();
        if (top) {
            verticalScrollBar()->setValue(tops_[*top] + offset);
        }
        applying_ = false;
    }
    layOutRowLabels();
}

void LocalTranscriptTable::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // A change of the visible area counts as the user's scrolling; then the rows follow the width.
    scrolled();
    resized();
}

void LocalTranscriptTable::resized() {
    if (applying_) {
        return;
    }
    const int width = tableWidth();
    // A width within one pixel of the measured one keeps all heights and only refits and lays out
    // the labels.
    if (std::abs(width - measuredWidth_) <= 1) {
        fitRows();
        layOutRowLabels();
        return;
    }
    const int y = verticalScrollBar()->value();
    const RowPosition position = rowPositionAtTop();
    applying_ = true;
    measuredWidth_ = width;
    // Every row becomes stale: `place` measures the rows near the view now, the rest follow in
    // batches.
    staleCursor_ = 0;
    place(position, y);
    applying_ = false;
    measureLater();
}

void LocalTranscriptTable::setFollowing(bool following) {
    // Callers are notified only of a real change, and from the event loop.
    if (followingLatest_ == following) {
        return;
    }
    followingLatest_ = following;
    if (onFollowingChange_) {
        QTimer::singleShot(0, this, [callback = onFollowingChange_, following] { callback(following); });
    }
}

void LocalTranscriptTable::contextMenuEvent(QContextMenuEvent* event) {
    if (menu_ == nullptr) {
        event->ignore();
        return;
    }
    // The event is in viewport coordinates; adding the scroll value gives the table y, and below
    // the last row the item is disabled.
    const auto row = rowAt(event->pos().y() + verticalScrollBar()->value());
    menu_->actions().front()->setEnabled(row.has_value());
    // The key, not the index, is kept, since rows may move before the item is chosen.
    menuTurnID_ = row ? std::optional(turns_[*row].id) : std::nullopt;
    menu_->popup(event->globalPos());
    event->accept();
}

void LocalTranscriptTable::translateClickedRow() {
    // The row must still exist when the item is chosen.
    if (menuTurnID_ && onTranslate_ && rowOf(*menuTurnID_)) {
        onTranslate_(*menuTurnID_);
    }
}

}  // namespace vexilo::shell
