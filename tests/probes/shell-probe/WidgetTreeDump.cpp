/*
 * Turns a window into JSON as a user sees it. `dumpWindow` writes the window's title, its
 * geometry, the caller's extras, its stay-on-top flag and then `dumpWidgets`. `dumpWidgets` walks
 * the visible children in reading order through `addWidget`, which appends one flat entry for each
 * widget that `describeKind` recognises. `describeKind` also decides whether a widget's children
 * are walked. A menu root instead becomes a nested list of its items through `menuItems`.
 */
#include "WidgetTreeDump.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <algorithm>
#include <utility>
#include <vector>

#include "app/account-ui/MembershipWebView.h"
#include "app/account-ui/PasswordResetBanner.h"

namespace vexilo::probes {

namespace {

using Json = nlohmann::ordered_json;

std::string text(const QString& value) {
    return value.toStdString();
}

/// Rich text as the user reads it.
QString plain(const QString& value) {
    // Plain text passes through unchanged; rich text such as "<b>Hi</b>" becomes "Hi".
    return Qt::mightBeRichText(value) ? QTextDocumentFragment::fromHtml(value).toPlainText() : value;
}

// Hidden actions are left out. A submenu lists its own items, recursively, under "entries".
Json menuItems(const QMenu& menu) {
    Json items = Json::array();
    for (const QAction* action : menu.actions()) {
        if (!action->isVisible()) {
            continue;
        }
        if (action->isSeparator()) {
            items.push_back({{"kind", "separator"}});
            continue;
        }
        Json item{{"kind", action->menu() != nullptr ? "submenu" : "menu-item"},
                  {"text", text(action->text())}};
        // The tooltip is written only when it adds something beyond the item's text.
        if (!action->toolTip().isEmpty() && action->toolTip() != action->text()) {
            item["tooltip"] = text(action->toolTip());
        }
        item["enabled"] = action->isEnabled();
        if (action->isCheckable()) {
            item["checked"] = action->isChecked();
        }
        if (action->menu() != nullptr) {
            item["entries"] = menuItems(*action->menu());
        }
        items.push_back(std::move(item));
    }
    return items;
}

// Lists only column 0 of each row directly under the root index, so child rows of a tree are not
// included. A view with no model gives an empty list.
Json itemViewEntries(const QAbstractItemView& view) {
    Json entries = Json::array();
    if (const auto* model = view.model()) {
        for (int row = 0; row < model->rowCount(view.rootIndex()); ++row) {
            entries.push_back(text(model->index(row, 0, view.rootIndex()).data().toString()));
        }
    }
    return entries;
}

/// The kind a user would call the widget, and its kind-specific fields; nothing for a plain container.
/// `leaf` tells whether its children are its own parts rather than separate widgets.
std::optional<Json> describeKind(const QWidget& widget, bool& leaf) {
    // Every kind matched before the reset below is a leaf, and its inner parts are never listed.
    // Order matters: the check-box and radio tests must come before the plain-button kind.
    leaf = true;
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
        const char* kind = qobject_cast<const QCheckBox*>(button)      ? "checkbox"
                           : qobject_cast<const QRadioButton*>(button) ? "radio"
                                                                       : "button";
        Json json{{"kind", kind}, {"text", text(button->text())}};
        if (button->isCheckable()) {
            json["checked"] = button->isChecked();
        }
        return json;
    }
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        Json json{{"kind", "label"}, {"text", text(plain(label->text()))}};
        // A colour is written only when the palette explicitly sets the active text brush; an
        // inherited colour is left out.
        if (label->palette().isBrushSet(QPalette::Active, QPalette::WindowText)) {
            json["colour"] = text(label->palette().color(QPalette::WindowText).name());
        }
        return json;
    }
    if (const auto* bar = qobject_cast<const QProgressBar*>(&widget)) {
        // Equal bounds are Qt's busy mode, which also avoids dividing by zero. Otherwise the value
        // is a fraction: minimum 0, maximum 200 and value 50 give 0.25.
        if (bar->maximum() == bar->minimum()) {
            return Json{{"kind", "busy"}};
        }
        return Json{
            {"kind", "bar"},
            {"value", static_cast<double>(bar->value() - bar->minimum()) / (bar->maximum() - bar->minimum())},
            {"tint", text(bar->palette().color(QPalette::Highlight).name())}};
    }
    if (const auto* web = qobject_cast<const accountui::MembershipWebView*>(&widget)) {
        const QObject* view = webEngineView(*web);
        return Json{{"kind", "web"},
                    {"url", text(view != nullptr ? view->property("url").toUrl().toString() : QString())},
                    {"title", text(view != nullptr ? view->property("title").toString() : QString())},
                    {"loading", web->loading()}};
    }
    if (const auto* picker = qobject_cast<const QComboBox*>(&widget)) {
        Json entries = Json::array();
        for (int index = 0; index < picker->count(); ++index) {
            entries.push_back(text(picker->itemText(index)));
        }
        return Json{
            {"kind", "picker"}, {"entries", std::move(entries)}, {"current", text(picker->currentText())}};
    }
    if (const auto* field = qobject_cast<const QLineEdit*>(&widget)) {
        const std::string placeholder = text(field->placeholderText());
        if (field->echoMode() != QLineEdit::Normal) {
            // A masked field gives only its length, never its text.
            return Json{{"kind", "password"}, {"length", field->text().size()}, {"placeholder", placeholder}};
        }
        return Json{{"kind", "field"}, {"text", text(field->text())}, {"placeholder", placeholder}};
    }
    if (const auto* edit = qobject_cast<const QTextEdit*>(&widget)) {
        return Json{{"kind", "text"}, {"text", text(edit->toPlainText())}};
    }
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(&widget)) {
        return Json{{"kind", "text"}, {"text", text(edit->toPlainText())}};
    }
    if (const auto* tabs = qobject_cast<const QTabBar*>(&widget)) {
        Json entries = Json::array();
        for (int index = 0; index < tabs->count(); ++index) {
            entries.push_back(text(tabs->tabText(index)));
        }
        return Json{{"kind", "tabs"},
                    {"entries", std::move(entries)},
                    {"current", text(tabs->tabText(tabs->currentIndex()))}};
    }
    // Item views and text edits are scroll areas too, so they must be matched here, before the
    // generic "scroll" kind below.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(&widget)) {
        return Json{{"kind", "list"}, {"entries", itemViewEntries(*view)}};
    }
    // Scroll bars are neither listed nor walked, because `leaf` is still true at this point.
    if (qobject_cast<const QScrollBar*>(&widget) != nullptr) {
        return std::nullopt;
    }
    leaf = false;
    // From here on, children are walked: a banner or a scroll area is listed, and its contents
    // follow it.
    if (const auto* banner = qobject_cast<const accountui::PasswordResetBanner*>(&widget)) {
        if (banner->busyShown()) {
            return Json{{"kind", "banner"}, {"colour", text(banner->tint().name())}, {"busy", true}};
        }
        return Json{
            {"kind", "banner"}, {"colour", text(banner->tint().name())}, {"symbol", banner->symbol()}};
    }
    if (const auto* area = qobject_cast<const QAbstractScrollArea*>(&widget)) {
        const QScrollBar* bar = area->verticalScrollBar();
        return Json{{"kind", "scroll"}, {"position", bar->value()}, {"maximum", bar->maximum()}};
    }
    // A plain container gets an entry only when it carries an accessible name or a tooltip. Its
    // children are walked either way.
    if (!widget.accessibleName().isEmpty() || !widget.toolTip().isEmpty()) {
        return Json{{"kind", "widget"}};
    }
    return std::nullopt;
}

/// The children a user sees, in reading order (top to bottom, then left to right), whatever order they were
/// made in.
std::vector<const QWidget*> visibleChildren(const QWidget& parent, const QWidget& window) {
    std::vector<const QWidget*> children;
    for (const QObject* child : parent.children()) {
        const auto* widget = qobject_cast<const QWidget*>(child);
        // Child windows such as dialogs and popups are skipped here. `isVisibleTo(&window)` judges
        // visibility relative to the dumped window, not to the screen.
        if (widget != nullptr && !widget->isWindow() && widget->isVisibleTo(&window)) {
            children.push_back(widget);
        }
    }
    // Sorts by (y, x) in the parent's coordinates, so a child at x 200, y 0 comes before one at x
    // 10, y 40. Ties keep the `children()` order.
    std::stable_sort(children.begin(), children.end(), [](const QWidget* first, const QWidget* second) {
        return std::pair(first->y(), first->x()) < std::pair(second->y(), second->x());
    });
    return children;
}

void addWidget(const QWidget& widget, const QWidget& window, Json& list) {
    bool leaf = false;
    if (auto json = describeKind(widget, leaf)) {
        // The entry is rebuilt in a fixed key order (kind, name, text, accessibility, tooltip,
        // enabled, then the listed keys), so output key order does not depend on how
        // `describeKind` built its JSON.
        Json entry{{"kind", (*json)["kind"]}};
        // Names starting with "qt_" are Qt's internal object names and are left out.
        if (!widget.objectName().isEmpty() && !widget.objectName().startsWith(QStringLiteral("qt_"))) {
            entry["name"] = text(widget.objectName());
        }
        if (json->contains("text")) {
            entry["text"] = (*json)["text"];
        }
        if (!widget.accessibleName().isEmpty()) {
            entry["accessibleName"] = text(widget.accessibleName());
        }
        if (!widget.accessibleDescription().isEmpty()) {
            entry["accessibleDescription"] = text(widget.accessibleDescription());
        }
        if (!widget.toolTip().isEmpty()) {
            entry["tooltip"] = text(widget.toolTip());
        }
        entry["enabled"] = widget.isEnabled();
        for (const char* key :
             {"checked", "entries", "current", "position", "maximum", "colour", "value", "tint", "url",
              "title", "loading", "length", "placeholder", "busy", "symbol"}) {
            if (json->contains(key)) {
                entry[key] = (*json)[key];
            }
        }
        list.push_back(std::move(entry));
    }
    if (leaf) {
        return;
    }
    // Descendants are appended to the same flat list, not nested under their parent.
    for (const QWidget* child : visibleChildren(widget, window)) {
        addWidget(*child, window, list);
    }
}

}  // namespace

Json dumpWidgets(const QWidget& root) {
    // A menu root is dumped as its items, not as widgets.
    if (const auto* menu = qobject_cast<const QMenu*>(&root)) {
        return menuItems(*menu);
    }
    Json list = Json::array();
    for (const QWidget* child : visibleChildren(root, root)) {
        addWidget(*child, root, list);
    }
    return list;
}

Json dumpWindow(const QWidget& window, const Json& extras) {
    const QRect geometry = window.geometry();
    Json json{{"window", text(window.windowTitle())},
              {"geometry",
               {{"x", geometry.x()},
                {"y", geometry.y()},
                {"width", geometry.width()},
                {"height", geometry.height()}}}};
    // `ordered_json` keeps insertion order, so new extras land between the geometry and
    // "staysOnTop". An extras key equal to an existing one replaces that value in place.
    for (const auto& [key, value] : extras.items()) {
        json[key] = value;
    }
    json["staysOnTop"] = window.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    json["widgets"] = dumpWidgets(window);
    return json;
}

QObject* webEngineView(const accountui::MembershipWebView& view) {
    // Only direct children are searched, and the first match is returned. The class is matched by
    // its name, so no web-engine header is needed.
    for (QWidget* child : view.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->inherits("QWebEngineView")) {
            return child;
        }
    }
    return nullptr;
}

}  // namespace vexilo::probes
