/// \file
/// How the history sidebar compares WhatsApp's labels: whole-string
/// equality ignoring case and character width, and the digits of a label that shows a phone number; and
/// WhatsApp's bytes made valid UTF-8 for what leaves the sidebar.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexilo::whatsapp::historytext {

/// The text with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string validUtf8(std::string_view text);

/// Equal after full case folding and after full-width and half-width forms are read as their ordinary
/// characters; no locale.
bool equalIgnoringCaseAndWidth(std::string_view left, std::string_view right);

/// The decimal digits of a label made only of digits (of any script, each counting by its value) and the
/// separators of a written phone number (+, space, -, parentheses, full stop, no-break space) as ASCII
/// digits; nothing when it holds anything else, another kind of number among them.
std::optional<std::string> phoneDigits(std::string_view label);

}  // namespace vexilo::whatsapp::historytext
