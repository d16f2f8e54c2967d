#include "app/shell/conversation/LocalTranscriptTable.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace vexilo::shell {

namespace {

constexpr int rowSpacing = 6;
constexpr int textInset = 16;
constexpr int textTop = 10;
constexpr int followingDistance = 30;

/// The conversation of a list: the first two non-empty ":" fields of its first row's key (session and epoch).
std::optional<std::vector<std::string>> conversationPrefix(const std::vector<LocalCaptionTurn>& turns) {
    if (turns.empty()) {
        return std::nullopt;
    }
    std::vector<std::string> fields;
    const std::string& key = turns.front().id;
    std::size_t begin = 0;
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

LocalTranscriptTable::LocalTranscriptTable(QWidget* parent) : QScrollArea(parent), rows_(new QWidget) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(false);
    setWidget(rows_);
    viewport()->setAutoFillBackground(false);
    rows_->setAutoFillBackground(false);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrolled(); });
}

void LocalTranscriptTable::configureTranslationMenu(TranslateCallback onTranslate) {
    onTranslate_ = std::move(onTranslate);
    if (!onTranslate_) {
        delete menu_;
        menu_ = nullptr;
    } else if (menu_ == nullptr) {
        menu_ = new QMenu(this);
        QAction* item = menu_->addAction(QStringLiteral("翻译／重新翻译这一条"));
        connect(item, &QAction::triggered, this, [this] { translateClickedRow(); });
    }
    // Over a row the label's own copy menu would hide the translation menu.
    for (QLabel* label : labels_) {
        label->setContextMenuPolicy(menu_ != nullptr ? Qt::NoContextMenu : Qt::DefaultContextMenu);
    }
}

void LocalTranscriptTable::setFontSize(double fontSize) {
    if (fontSize != fontSize_) {
        fontSize_ = fontSize;
        rendered_.clear();
    }
}

void LocalTranscriptTable::update(const std::vector<LocalCaptionTurn>& turns, std::int64_t followRequest,
                                  const std::optional<LocalTranscriptAnchor>& externalAnchor) {
    const bool anchorChanged = externalAnchor != externalAnchor_;
    if (anchorChanged) {
        externalAnchor_ = externalAnchor;
        followingExternal_ = externalAnchor.has_value();
        if (followingExternal_) {
            setFollowing(true);
        }
    }
    bool forced = false;
    if (conversationPrefix(turns_) != conversationPrefix(turns) || followRequest != request_) {
        setFollowing(true);
        forced = true;
    }
    request_ = followRequest;
    if (forced || turns != turns_ || anchorChanged) {
        reload(turns);
    }
}

void LocalTranscriptTable::reload(const std::vector<LocalCaptionTurn>& turns) {
    const int y = verticalScrollBar()->value();
    const RowPosition position = rowPositionAtTop();
    applying_ = true;
    turns_ = turns;
    std::unordered_set<std::string> keys;
    for (const LocalCaptionTurn& turn : turns_) {
        keys.insert(turn.id);
    }
    std::erase_if(rendered_, [&](const auto& entry) { return !keys.contains(entry.first); });
    measureRows();
    layOutRows();
    restorePosition(position, y);
    applying_ = false;
}

const TranscriptRowText& LocalTranscriptTable::text(std::size_t row) {
    const LocalCaptionTurn& turn = turns_[row];
    auto found = rendered_.find(turn.id);
    if (found != rendered_.end() && found->second.turn == turn) {
        return found->second.text;
    }
    ++renderings_;
    Rendered rendered{turn, TranscriptRowText(turn, fontSize_)};
    if (found != rendered_.end()) {
        found->second = std::move(rendered);
        return found->second.text;
    }
    return rendered_.emplace(turn.id, std::move(rendered)).first->second.text;
}

void LocalTranscriptTable::measureRows() {
    const int width = tableWidth();
    heights_.resize(turns_.size());
    tops_.resize(turns_.size());
    int top = 0;
    for (std::size_t row = 0; row < turns_.size(); ++row) {
        heights_[row] = text(row).rowHeight(width);
        tops_[row] = top;
        top += heights_[row] + rowSpacing;
    }
    measurements_ += turns_.size();
}

void LocalTranscriptTable::layOutRows() {
    while (labels_.size() > turns_.size()) {
        delete labels_.back();
        labels_.pop_back();
    }
    QFont body = font();
    body.setPixelSize(std::max(1, static_cast<int>(std::lround(fontSize_))));
    while (labels_.size() < turns_.size()) {
        auto* label = new QLabel(rows_);
        label->setTextFormat(Qt::RichText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setContextMenuPolicy(menu_ != nullptr ? Qt::NoContextMenu : Qt::DefaultContextMenu);
        label->show();
        labels_.push_back(label);
    }
    const int width = tableWidth();
    for (std::size_t row = 0; row < turns_.size(); ++row) {
        QLabel* label = labels_[row];
        label->setFont(body);
        label->setText(text(row).html());
        label->setGeometry(textInset, tops_[row] + textTop, std::max(width - 2 * textInset, 0),
                           heights_[row] - 2 * textTop);
    }
    rows_->resize(width, tableHeight());
}

int LocalTranscriptTable::tableHeight() const {
    return turns_.empty() ? 0 : tops_.back() + heights_.back() + rowSpacing;
}

int LocalTranscriptTable::tableWidth() const { return viewport()->width(); }

std::optional<int> LocalTranscriptTable::rowTop(const std::string& rowKey) const {
    for (std::size_t row = 0; row < turns_.size(); ++row) {
        if (turns_[row].id == rowKey) {
            return tops_[row];
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> LocalTranscriptTable::rowAt(int y) const {
    if (y < 0 || y >= tableHeight()) {
        return std::nullopt;
    }
    const auto next = std::upper_bound(tops_.begin(), tops_.end(), y);
    return static_cast<std::size_t>(next - tops_.begin()) - 1;
}

LocalTranscriptTable::RowPosition LocalTranscriptTable::rowPositionAtTop() const {
    const int y = verticalScrollBar()->value();
    const auto row = rowAt(y);
    if (!row) {
        return {};
    }
    return {turns_[*row].id, y - tops_[*row]};
}

bool LocalTranscriptTable::placeable() const { return isVisible(); }

std::optional<std::size_t> LocalTranscriptTable::externalAnchorRow() const {
    if (!followingExternal_ || !externalAnchor_ || !placeable()) {
        return std::nullopt;
    }
    for (std::size_t row = 0; row < turns_.size(); ++row) {
        if (turns_[row].id == externalAnchor_->id) {
            return row;
        }
    }
    return std::nullopt;
}

void LocalTranscriptTable::restorePosition(const RowPosition& anchor, int fallback) {
    const int bottom = std::max(0, tableHeight() - viewport()->height());
    double target = fallback;
    const auto anchorRow = externalAnchorRow();
    if (anchorRow) {
        const int clipTop = viewport()->mapToGlobal(QPoint(0, 0)).y();
        target = tops_[*anchorRow] - (externalAnchor_->screenY - clipTop);
    } else if (followingLatest_) {
        target = bottom;
    } else if (anchor.key) {
        if (const auto top = rowTop(*anchor.key)) {
            target = *top + anchor.offset;
        }
    }
    if (!std::isfinite(target)) {
        target = 0;
    }
    const int clamped = static_cast<int>(std::lround(std::clamp(target, 0.0, static_cast<double>(bottom))));
    verticalScrollBar()->setRange(0, bottom);
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setValue(clamped);

    if (anchorRow && onAnchorApplied_) {
        const int clipTop = viewport()->mapToGlobal(QPoint(0, 0)).y();
        const double applied = clipTop + tops_[*anchorRow] - verticalScrollBar()->value();
        QTimer::singleShot(0, this, [callback = onAnchorApplied_, anchor = *externalAnchor_, applied] {
            callback(anchor, applied);
        });
    }
}

void LocalTranscriptTable::scrolled() {
    if (applying_) {
        return;
    }
    followingExternal_ = false;
    const int visibleBottom = verticalScrollBar()->value() + viewport()->height();
    setFollowing(tableHeight() - visibleBottom <= followingDistance);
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
    if (std::abs(width - measuredWidth_) <= 1) {
        rows_->resize(rows_->width(), tableHeight());
        return;
    }
    const int y = verticalScrollBar()->value();
    const RowPosition position = rowPositionAtTop();
    applying_ = true;
    measuredWidth_ = width;
    measureRows();
    layOutRows();
    restorePosition(position, y);
    applying_ = false;
}

void LocalTranscriptTable::setFollowing(bool following) {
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
    const auto row = rowAt(event->pos().y() + verticalScrollBar()->value());
    menu_->actions().front()->setEnabled(row.has_value());
    menuTurnID_ = row ? std::optional(turns_[*row].id) : std::nullopt;
    menu_->popup(event->globalPos());
    event->accept();
}

void LocalTranscriptTable::translateClickedRow() {
    if (menuTurnID_ && onTranslate_ && rowTop(*menuTurnID_)) {
        onTranslate_(*menuTurnID_);
    }
}

}  // namespace vexilo::shell
