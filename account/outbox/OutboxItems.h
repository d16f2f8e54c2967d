/// \file
/// The outbox's plaintext: all entries as one canonical JSON object (compact, keys sorted).
#pragma once

#include <string>
#include <string_view>

#include "account/outbox/ConversationOutbox.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::account {

/// Canonical JSON of the entries; {} for none.
std::string encodeOutboxItems(const ConversationOutbox::Items& items);

/// Entries from plaintext; any entry that is not a valid item fails the whole text.
Expected<ConversationOutbox::Items, std::string> decodeOutboxItems(std::string_view plaintext);

}  // namespace vexilo::account
