/*
 * Builds the pieces the account forms share and checks their input rules. The count rules turn the
 * text into UTF-8 and ask common::graphemeCountAtMost, so "at least n" is tested as "not at most n
 * - 1". The widget factories return widgets with no parent, and the caller's layout takes them
 * over.
 */
#include "app/account-ui/AccountFormParts.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include "app/widgets/ShellStyle.h"
#include "common/Graphemes.h"

namespace vexilo::accountui {

bool characterCountWithin(const QString& text, std::size_t minimum, std::size_t maximum) {
    const QByteArray utf8 = text.toUtf8();
    const std::string_view view(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    // A minimum of zero skips the lower test, because minimum - 1 would wrap to the largest
    // size_t. With minimum 10 and maximum 128, nine characters fail the first test and 129 fail
    // the second.
    return (minimum == 0 || !common::graphemeCountAtMost(view, minimum - 1)) &&
           common::graphemeCountAtMost(view, maximum);
}

bool characterCountAtLeast(const QString& text, std::size_t minimum) {
    const QByteArray utf8 = text.toUtf8();
    // Uses the same lower test without an upper bound, so a minimum of zero accepts even empty
    // text.
    return minimum == 0 ||
           !common::graphemeCountAtMost(
               std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), minimum - 1);
}

bool looksLikeEmail(const QString& text) {
    return text.contains(QLatin1Char('@'));
}

QLineEdit* makeIdentifierField(const QString& placeholder) {
    auto* field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    field->setInputMethodHints(Qt::ImhNoAutoUppercase);
    return field;
}

QLineEdit* makePasswordField(const QString& placeholder) {
    auto* field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhHiddenText);
    return field;
}

void showFieldText(QLineEdit& field, const QString& text) {
    // Equal text is skipped because QLineEdit::setText moves the cursor to the end, which would
    // jump the cursor while the user is typing.
    if (field.text() != text) {
        field.setText(text);
    }
}

QLabel* makeMessageLine() {
    auto* line = new QLabel;
    QPalette orange = line->palette();
    orange.setColor(QPalette::WindowText, widgets::namedColour(widgets::NamedColour::Orange));
    line->setPalette(orange);
    line->setWordWrap(true);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    line->hide();
    return line;
}

QProgressBar* makeBusyIndicator() {
    auto* indicator = new QProgressBar;
    // A range of 0 to 0 puts QProgressBar in its indeterminate busy mode instead of showing a
    // fraction.
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    indicator->setFixedSize(60, 6);
    return indicator;
}

}  // namespace vexilo::accountui
