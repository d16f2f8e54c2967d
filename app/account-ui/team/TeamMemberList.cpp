#include "app/account-ui/team/TeamMemberList.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLayout>
#include <QScrollBar>
#include <QToolButton>
#include <algorithm>

#include "app/account-ui/team/TeamMemberRow.h"

namespace vexilo::accountui {

TeamMemberList::TeamMemberList(QWidget* parent) : QWidget(parent), measuredRow_(new TeamMemberRow(this)) {
    measuredRow_->hide();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TeamMemberList::showMembers(const TeamInfo& team, const std::optional<std::string>& ownUserId) {
    team_ = team;
    ownUserId_ = ownUserId;
    measureRows();
    // The rows made keep their places; what they show is new.
    for (auto row = rows_.begin(); row != rows_.end();) {
        if (row->first < team_.members.size()) {
            showMemberIn(*row->second, row->first);
            ++row;
        } else {
            row->second->hide();
            spareRows_.push_back(row->second);
            row = rows_.erase(row);
        }
    }
    placeRows();
}

QList<QToolButton*> TeamMemberList::manageButtons() const {
    QList<QToolButton*> buttons;
    for (const auto& [index, row] : rows_) {
        if (QToolButton* button = row->manageButton()) {
            buttons << button;
        }
    }
    return buttons;
}

QSize TeamMemberList::sizeHint() const {
    return {measuredRow_->sizeHint().width(), tops_.back()};
}

QSize TeamMemberList::minimumSizeHint() const {
    return {measuredRow_->minimumSizeHint().width(), tops_.back()};
}

void TeamMemberList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    followViewport();
    placeRowsLater();
}

void TeamMemberList::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        heightsByLines_.clear();
        measureRows();
        placeRows();
    }
}

void TeamMemberList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeRows();
}

void TeamMemberList::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    placeRowsLater();
}

bool TeamMemberList::eventFilter(QObject* watched, QEvent* event) {
    // Only the viewport is watched. A scroll area's viewport is resized before what it shows, and a window
    // may grow after what it holds has its size: the rows are placed once both are done.
    if (event->type() == QEvent::Resize) {
        placeRowsLater();
    }
    return QWidget::eventFilter(watched, event);
}

void TeamMemberList::placeRows() {
    const std::size_t count = team_.members.size();
    const QRect area = areaInView();
    std::size_t first = 0;
    std::size_t end = 0;
    if (!area.isEmpty() && count > 0) {
        const auto rowAt = [this, count](int y) {
            const auto top =
                std::upper_bound(tops_.begin(), tops_.begin() + static_cast<std::ptrdiff_t>(count), y);
            return static_cast<std::size_t>(top - tops_.begin()) - 1;
        };
        // One row beyond each edge, so Tab can move on into the next row and scroll it into view.
        first = std::max<std::size_t>(rowAt(area.top()), 1) - 1;
        end = std::min(rowAt(area.bottom()) + 2, count);
    }
    for (auto row = rows_.begin(); row != rows_.end();) {
        if (row->first >= first && row->first < end) {
            ++row;
            continue;
        }
        row->second->hide();
        spareRows_.push_back(row->second);
        row = rows_.erase(row);
    }
    for (std::size_t index = first; index < end; ++index) {
        auto [place, added] = rows_.try_emplace(index, nullptr);
        if (added) {
            if (spareRows_.empty()) {
                place->second = new TeamMemberRow(this);
                connect(place->second, &TeamMemberRow::actionChosen, this, &TeamMemberList::actionChosen);
            } else {
                place->second = spareRows_.back();
                spareRows_.pop_back();
            }
            showMemberIn(*place->second, index);
        }
        place->second->setGeometry(0, tops_[index], width(), tops_[index + 1] - tops_[index]);
        place->second->show();
    }
    orderTabStops();
}

void TeamMemberList::orderTabStops() {
    // Rows join the window's focus chain at its end: Tab is to go through them in row order, where the list
    // stands in the page.
    QWidget* previous = previousInFocusChain();
    while (previous != this && (isAncestorOf(previous) || !(previous->focusPolicy() & Qt::TabFocus))) {
        previous = previous->previousInFocusChain();
    }
    if (previous == this) {
        previous = nullptr;  // nothing before the list takes Tab
    }
    for (const auto& [index, row] : rows_) {
        if (QWidget* stop = row->tabStop()) {
            if (previous != nullptr) {
                QWidget::setTabOrder(previous, stop);
            }
            previous = stop;
        }
    }
}

void TeamMemberList::placeRowsLater() {
    if (placingPending_) {
        return;
    }
    placingPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            placingPending_ = false;
            placeRows();
        },
        Qt::QueuedConnection);
}

void TeamMemberList::followViewport() {
    QAbstractScrollArea* area = nullptr;
    for (QWidget* widget = parentWidget(); widget != nullptr && area == nullptr;
         widget = widget->parentWidget()) {
        area = qobject_cast<QAbstractScrollArea*>(widget);
    }
    QWidget* viewport = area != nullptr ? area->viewport() : window();
    if (viewport == viewport_) {
        return;
    }
    if (viewport_) {
        viewport_->removeEventFilter(this);
    }
    if (scrollBar_) {
        disconnect(scrollBar_, nullptr, this, nullptr);
    }
    viewport_ = viewport;
    viewport->installEventFilter(this);
    scrollBar_ = area != nullptr ? area->verticalScrollBar() : nullptr;
    if (scrollBar_) {
        // Placed at once, so no empty stretch is drawn first.
        connect(scrollBar_, &QScrollBar::valueChanged, this, &TeamMemberList::placeRows);
    }
}

QRect TeamMemberList::areaInView() const {
    if (!isVisible()) {
        return {};
    }
    if (!viewport_ || !viewport_->isAncestorOf(this)) {
        return rect();
    }
    return rect() & QRect(mapFrom(viewport_, QPoint(0, 0)), viewport_->size());
}

void TeamMemberList::measureRows() {
    tops_.assign(1, 0);
    tops_.reserve(team_.members.size() + 1);
    for (const TeamMember& member : team_.members) {
        const std::string label = member.label();
        tops_.push_back(tops_.back() + rowHeight(1 + static_cast<int>(std::ranges::count(label, '\n'))));
    }
    updateGeometry();
    placeRowsLater();  // again once the new height is laid out
}

int TeamMemberList::rowHeight(int labelLines) {
    auto [height, added] = heightsByLines_.try_emplace(labelLines, 0);
    if (added) {
        std::string label = "x";
        for (int line = 1; line < labelLines; ++line) {
            label += "\nx";
        }
        // A row with a "管理" button, which may be taller than the texts.
        measuredRow_->showMember(team_, TeamMember{.userId = "x", .email = label, .role = "member"},
                                 std::nullopt);
        measuredRow_->ensurePolished();
        measuredRow_->layout()->activate();  // a hidden row's layout is not brought up to date by itself
        height->second = measuredRow_->sizeHint().height();
    }
    return height->second;
}

void TeamMemberList::showMemberIn(TeamMemberRow& row, std::size_t index) {
    row.showMember(team_, team_.members[index], ownUserId_);
}

}  // namespace vexilo::accountui
