/*
 * Finds WhatsApp's message table through the accessibility tree and reports the rows it shows.
 * `read` remembers the window and the table element between calls, and searches depth-first for
 * the table only when nothing is remembered. It then lists the table's rows and turns each one
 * into an identifier, a label and a frame. One deadline on the clock's uptime bounds each read,
 * and timeouts bound each call on the table or a row. A remembered table is reused for as long as
 * the window stays the same and the table's frame can still be read.
 */
#include "app/whatsapp/history/WhatsAppHistoryViewport.h"

#include <algorithm>

#include "app/whatsapp/overlay/WhatsAppAccess.h"
#include "platform/desktop/SystemDesktop.h"

namespace vexilo::whatsapp {

using platform::desktop::AccessibleElement;
using platform::desktop::AccessibleRole;
using platform::desktop::ScreenRect;

struct WhatsAppHistoryViewportReader::Search {
    Deadline deadline{};
    int visited = 0;
    std::optional<AccessibleElement> table;
};

WhatsAppHistoryViewportReader::WhatsAppHistoryViewportReader(const platform::Clock& clock,
                                                             platform::desktop::AccessibilityTree* tree,
                                                             WhatsAppHistoryViewportLimits limits)
    : clock_(clock), tree_(tree), limits_(limits) {}

platform::desktop::AccessibilityTree& WhatsAppHistoryViewportReader::tree() {
    // The tree is taken lazily, on the first call that needs it, when none was given to the
    // constructor.
    if (tree_ == nullptr)
        tree_ = &platform::desktop::systemAccessibilityTree();
    return *tree_;
}

bool WhatsAppHistoryViewportReader::passed(Deadline deadline) const {
    return clock_.uptime() >= deadline;
}

void WhatsAppHistoryViewportReader::reset() {
    table_.reset();
    window_.reset();
}

std::optional<WhatsAppHistoryViewport> WhatsAppHistoryViewportReader::read(const WhatsAppContext& context) {
    // A different window means the remembered table belongs to another window, so it is dropped.
    if (!window_ || !(*window_ == context.window)) {
        table_.reset();
        window_ = context.window;
    }
    // If the remembered table's frame can no longer be read, the element is treated as gone and
    // will be searched for again. This check runs before the budget is chosen, so that case gets
    // the longer search budget.
    if (table_ && !tree().frame(*table_))
        table_.reset();
    // With the default limits the deadline is now plus 120 ms for a remembered table, or now plus
    // 350 ms for a search. The search and the row reads share this single deadline.
    const Deadline deadline = clock_.uptime() + (table_ ? limits_.cachedBudget : limits_.searchBudget);
    if (!table_) {
        Search found{.deadline = deadline};
        search(context.window, 0, found);
        table_ = std::move(found.table);
    }
    if (!table_)
        return std::nullopt;

    // The per-call table timeout is set again on every read, and it also applies to a table that
    // was just found.
    table_->setTimeout(limits_.tableTimeout);
    const auto tableFrame = tree().frame(*table_);
    if (!tableFrame)
        return std::nullopt;
    auto elements = rowElements(*table_);
    if (!elements)
        return std::nullopt;

    WhatsAppHistoryViewport viewport{.frame = *tableFrame, .rows = {}};
    for (auto& element : *elements) {
        // The deadline is checked before each row, so rows already read are kept and a late read
        // still returns a viewport.
        if (passed(deadline))
            break;
        if (auto visible = row(std::move(element), *tableFrame))
            viewport.rows.push_back(std::move(*visible));
    }
    return viewport;
}

// Depth first, pre-order; the chat list and every other table, list or outline are never entered, so the
// message table is found without walking the chats.
void WhatsAppHistoryViewportReader::search(const AccessibleElement& element, int depth, Search& walk) {
    // The walk stops once the table is found, at depth 14, after 90 visited elements, or at the
    // deadline. Only the first 30 children of any element are entered.
    if (walk.table || depth >= kSearchDepth || walk.visited >= kSearchVisits || passed(walk.deadline)) {
        return;
    }
    ++walk.visited;
    // An element without an identifier is compared as "", so it never matches either identifier.
    const std::string identifier = tree().identifier(element).value_or("");
    if (identifier == identifier::kMessages) {
        walk.table = element;
        return;
    }
    if (identifier == identifier::kChatList)
        return;
    const auto role = tree().role(element);
    if (role == AccessibleRole::table || role == AccessibleRole::list || role == AccessibleRole::outline)
        return;
    const auto count = tree().childCount(element);
    if (!count)
        return;
    const auto children = tree().children(element, 0, std::min(*count, kSearchChildren));
    if (!children)
        return;
    for (const auto& child : *children)
        search(child, depth + 1, walk);
}

std::optional<std::vector<AccessibleElement>> WhatsAppHistoryViewportReader::rowElements(
    const AccessibleElement& table) {
    // Visible rows are used when the tree provides them. Otherwise the table's first children are
    // used. Both paths are capped at kMaxRows (40).
    if (auto rows = tree().visibleRows(table)) {
        if (rows->size() > kMaxRows)
            rows->erase(rows->begin() + kMaxRows, rows->end());
        return rows;
    }
    const auto count = tree().childCount(table);
    if (!count)
        return std::nullopt;
    return tree().children(table, 0, std::min(*count, kMaxRows));
}

std::optional<WhatsAppVisibleHistoryRow> WhatsAppHistoryViewportReader::row(AccessibleElement element,
                                                                            const ScreenRect& tableFrame) {
    element.setTimeout(limits_.rowTimeout);
    const auto frame = tree().frame(element);
    // Rows are skipped when their frame is unreadable, their height is not positive, they lie
    // outside the table's frame, or they are headings.
    if (!frame || !(frame->height > 0) || !frame->intersects(tableFrame))
        return std::nullopt;
    if (tree().role(element) == AccessibleRole::heading)
        return std::nullopt;
    WhatsAppVisibleHistoryRow visible{
        .identifier = tree().identifier(element).value_or(""), .label = {}, .frame = *frame};
    bool first = true;
    // The texts are joined in the order value, description, title, skipping absent ones. For
    // example, value "Hi" and title "Ann" give "Hi Ann". A text that is present but empty still
    // adds its separating space.
    for (const auto& text : {tree().value(element), tree().description(element), tree().title(element)}) {
        if (!text)
            continue;
        if (!first)
            visible.label += ' ';
        visible.label += *text;
        first = false;
    }
    return visible;
}

}  // namespace vexilo::whatsapp
