// The probe's window commands: which window, its place and size, scrolling, clicks and choices by the text a
// user sees, dumps and pictures.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <iostream>

#include "ShellProbe.h"
#include "WaitUntil.h"
#include "WidgetTreeDump.h"
#include "app/shell/conversation/MainConversationView.h"

namespace vexilo::probes {

namespace {

std::vector<int> numbers(const QString& argument, std::size_t count) {
    std::vector<int> values;
    for (const QString& word : argument.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool valid = false;
        values.push_back(word.toInt(&valid));
        if (!valid) {
            throw ProbeFailure("not a whole number: " + word.toStdString());
        }
    }
    if (values.size() != count) {
        throw ProbeFailure("expected " + std::to_string(count) + " numbers");
    }
    return values;
}

/// The visible widgets of type T in every shown window, in window then child order.
template <class T>
std::vector<T*> visibleWidgets() {
    std::vector<T*> found;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) {
            continue;
        }
        for (T* widget : window->findChildren<T*>()) {
            if (widget->isVisible()) {
                found.push_back(widget);
            }
        }
    }
    return found;
}

/// The shown dialog on top: one over which no other shown dialog was opened.
QDialog* topDialog() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(window);
        if (dialog == nullptr || !dialog->isVisible()) {
            continue;
        }
        const auto above = dialog->findChildren<QDialog*>();
        if (std::none_of(above.begin(), above.end(),
                         [](const QDialog* child) { return child->isVisible(); })) {
            return dialog;
        }
    }
    return nullptr;
}

/// The shown dialogs: title and size.
nlohmann::ordered_json shownDialogs() {
    nlohmann::ordered_json dialogs = nlohmann::ordered_json::array();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog*>(window) != nullptr && window->isVisible()) {
            dialogs.push_back({{"title", window->windowTitle().toStdString()},
                               {"width", window->width()},
                               {"height", window->height()}});
        }
    }
    return dialogs;
}

}  // namespace

ShellProbe::ProbeWindow ShellProbe::window(const QString& name) {
    if (name == QStringLiteral("conversation")) {
        return {conversation_.get(), [this] {
                    return nlohmann::ordered_json{{"preferredHeight", conversation_->preferredHeight()}};
                }};
    }
    if (name == QStringLiteral("settings") && settings_) {
        return {settings_.get(), [this] { return settingsFigures(); }};
    }
    if (name == QStringLiteral("dialog")) {
        QDialog* shown = topDialog();
        if (shown == nullptr) {
            throw ProbeFailure("no dialog is shown");
        }
        return {shown, [] { return nlohmann::ordered_json::object(); }};
    }
    if (name == QStringLiteral("team-menu")) {
        return {teamMenuWindow(), [] { return nlohmann::ordered_json::object(); }};
    }
    if (name == QStringLiteral("menu")) {
        return {trayMenuWindow(), [] { return nlohmann::ordered_json::object(); }};
    }
    throw ProbeFailure("no window \"" + name.toStdString() + "\"");
}

/// The window that place, resize, scroll, dump and png act on: "conversation", "settings", "menu",
/// "team-menu" (the team page's open "管理" menu) or "dialog" (the shown dialog on top).
void ShellProbe::selectWindow(const QString& argument) {
    window(argument);
    currentWindow_ = argument;
}

/// "x y width height"
void ShellProbe::place(const QString& argument) {
    const auto values = numbers(argument, 4);
    currentWindow().widget->setGeometry(values[0], values[1], values[2], values[3]);
}

/// "width height"
void ShellProbe::resize(const QString& argument) {
    const auto values = numbers(argument, 2);
    currentWindow().widget->resize(values[0], values[1]);
}

/// "top", "bottom" or a position, on the first visible area of the window that can scroll.
void ShellProbe::scroll(const QString& argument) {
    for (auto* area : currentWindow().widget->findChildren<QAbstractScrollArea*>()) {
        QScrollBar* bar = area->verticalScrollBar();
        if (!area->isVisible() || bar->maximum() == 0) {
            continue;
        }
        if (argument == QStringLiteral("top")) {
            bar->setValue(bar->minimum());
        } else if (argument == QStringLiteral("bottom")) {
            bar->setValue(bar->maximum());
        } else {
            bar->setValue(numbers(argument, 1).front());
        }
        return;
    }
    throw ProbeFailure("nothing in the window can scroll");
}

/// The first visible button whose text, accessible name or tooltip is the argument, in any shown window.
void ShellProbe::click(const QString& argument) {
    for (auto* button : visibleWidgets<QAbstractButton>()) {
        if (button->text() == argument || button->accessibleName() == argument ||
            button->toolTip() == argument) {
            if (!button->isEnabled()) {
                throw ProbeFailure("\"" + argument.toStdString() + "\" is disabled");
            }
            button->click();
            return;
        }
    }
    throw ProbeFailure("no visible button \"" + argument.toStdString() + "\"");
}

/// "PLACEHOLDER=TEXT": replaces the text of the first visible field with that placeholder as a paste does,
/// in the dialog on top first. The text is not echoed: it may be a password.
void ShellProbe::typeText(const QString& argument) {
    const qsizetype equals = argument.indexOf(QLatin1Char('='));
    if (equals < 0) {
        throw ProbeFailure("type takes PLACEHOLDER=TEXT");
    }
    const QString placeholder = argument.left(equals);
    std::vector<QLineEdit*> fields;
    if (QDialog* dialog = topDialog()) {
        const auto inDialog = dialog->findChildren<QLineEdit*>();
        fields.assign(inDialog.begin(), inDialog.end());
    }
    const auto everywhere = visibleWidgets<QLineEdit>();
    fields.insert(fields.end(), everywhere.begin(), everywhere.end());
    for (QLineEdit* field : fields) {
        if (field->isVisible() && field->placeholderText() == placeholder) {
            if (!field->isEnabled()) {
                throw ProbeFailure("the field \"" + placeholder.toStdString() + "\" is disabled");
            }
            field->selectAll();
            field->insert(argument.mid(equals + 1));
            return;
        }
    }
    throw ProbeFailure("no visible field \"" + placeholder.toStdString() + "\"");
}

/// The key named (as a key sequence writes it: Escape, Return, Tab …) pressed and released in the focused
/// widget, or the active window when nothing has the focus; an ignored key goes on to the parents, as typed.
void ShellProbe::pressKey(const QString& argument) {
    const QKeySequence sequence(argument, QKeySequence::PortableText);
    if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown) {
        throw ProbeFailure("key takes one key name, such as Escape or Return");
    }
    QPointer<QWidget> target =
        QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : QApplication::activeWindow();
    if (target.isNull()) {
        throw ProbeFailure("no window has the focus");
    }
    const QKeyCombination key = sequence[0];
    QKeyEvent press(QEvent::KeyPress, key.key(), key.keyboardModifiers());
    QApplication::sendEvent(target, &press);
    if (target) {  // the press may have closed it
        QKeyEvent release(QEvent::KeyRelease, key.key(), key.keyboardModifiers());
        QApplication::sendEvent(target, &release);
    }
}

/// Waits until a dialog with the argument as its title is shown.
void ShellProbe::waitDialog(const QString& argument) {
    const bool shown = vexilo::testing::waitUntil([&argument] {
        const auto windows = QApplication::topLevelWidgets();
        return std::any_of(windows.begin(), windows.end(), [&argument](const QWidget* window) {
            return qobject_cast<const QDialog*>(window) != nullptr && window->isVisible() &&
                   window->windowTitle() == argument;
        });
    });
    if (!shown) {
        throw ProbeFailure("no dialog \"" + argument.toStdString() + "\" was shown");
    }
}

/// The entry shown as the argument, in the first visible picker that offers it, chosen as a user does.
void ShellProbe::choose(const QString& argument) {
    for (auto* picker : visibleWidgets<QComboBox>()) {
        const int index = picker->findText(argument);
        if (index < 0) {
            continue;
        }
        if (!picker->isEnabled()) {
            throw ProbeFailure("the picker offering \"" + argument.toStdString() + "\" is disabled");
        }
        picker->setCurrentIndex(index);
        emit picker->activated(index);
        return;
    }
    throw ProbeFailure("no visible picker offers \"" + argument.toStdString() + "\"");
}

/// One line of JSON on standard output.
void ShellProbe::dump(const QString&) {
    const ProbeWindow shown = currentWindow();
    nlohmann::ordered_json extras = shown.extras();
    extras["dialogs"] = shownDialogs();
    std::cout << dumpWindow(*shown.widget, extras).dump() << std::endl;
}

/// The window as drawn, to the PNG file named.
void ShellProbe::picture(const QString& argument) {
    if (argument.isEmpty() || !currentWindow().widget->grab().save(argument, "PNG")) {
        throw ProbeFailure("cannot write the picture \"" + argument.toStdString() + "\"");
    }
}

}  // namespace vexilo::probes
