/// \file
/// The form of an account scope: the name of an account's folder and the key of what is kept under it.
#pragma once

#include <string_view>

namespace vexilo::account {

/// Whether `text` is exactly 64 lower-case hexadecimal digits. Only such a scope may name a folder.
bool isAccountScope(std::string_view text);

}  // namespace vexilo::account
