/// \file
/// The form of an account scope: the name of an account's folder and the key of what is kept under it.
#pragma once

#include <string>
#include <string_view>

namespace vexilo::account {

/// Whether `text` is exactly 64 lower-case hexadecimal digits. Only such a scope may name a folder.
bool isAccountScope(std::string_view text);

/// The user's id, or this in its place while nobody is signed in.
inline constexpr std::string_view kSignedOutUser = "signed-out";

/// The scope of `user` at the account service `endpoint`: SHA-256 of the endpoint text, one NUL and the user,
/// in 64 lower-case hexadecimal digits.
std::string accountScope(std::string_view endpoint, std::string_view user);

}  // namespace vexilo::account
