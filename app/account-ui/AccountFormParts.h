/// \file
/// What the account forms share: the input rules, counted in user-perceived characters so a Chinese or emoji
/// password is measured as the user sees it (each reads no more of a long text than its limit needs), the
/// identifier and password fields, and the orange outcome line.
#pragma once

#include <QString>
#include <cstddef>

class QLabel;
class QLineEdit;
class QProgressBar;

namespace vexilo::accountui {

/// Whether `text` has at least `minimum` and at most `maximum` characters.
bool characterCountWithin(const QString& text, std::size_t minimum, std::size_t maximum);

/// Whether `text` has at least `minimum` characters.
bool characterCountAtLeast(const QString& text, std::size_t minimum);

/// Whether `text` can be an e-mail address for the forms: it holds "@".
bool looksLikeEmail(const QString& text);

/// A field with `placeholder` for an account identifier: no automatic capitals.
QLineEdit* makeIdentifierField(const QString& placeholder);

/// A field with `placeholder` for a password: masked, kept out of predictions and input-method memory.
QLineEdit* makePasswordField(const QString& placeholder);

/// Shows `text` in `field`, which keeps its cursor unless the text really changes.
void showFieldText(QLineEdit& field, const QString& text);

/// The orange, selectable line that shows an outcome of the account state; hidden while empty.
QLabel* makeMessageLine();

/// The small indicator of a request in flight.
QProgressBar* makeBusyIndicator();

}  // namespace vexilo::accountui
