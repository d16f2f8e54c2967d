/// \file
/// How the sidebar's texts travel to the translation bridge: in pieces of at most 12,000 UTF-8 bytes cut
/// between scalars, the answers joined back by line feeds, every request of one chat of one database under
/// one chat identifier. Plain functions; they run on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vexilo::whatsapp {

inline constexpr std::size_t kTranslationPieceBytes = 12000;

/// The text in pieces of at most kTranslationPieceBytes UTF-8 bytes, cut between scalars; none for "".
std::vector<std::string> translationPieces(std::string_view text);
/// The texts joined by line feeds.
std::string joinedLines(const std::vector<std::string>& texts);
/// What every request of one chat of one database is sent under.
std::string historyChatIdentifier(const std::string& namespaceID, const std::string& session);

}  // namespace vexilo::whatsapp
