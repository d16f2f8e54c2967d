/// \file
/// The account scope's form.
#include "account/AccountScope.h"

#include <algorithm>

#include "common/Digest.h"

namespace vexilo::account {

bool isAccountScope(std::string_view text) {
    constexpr std::size_t kScopeDigits = 64;
    // Length is tested first; upper-case digits such as 'A' fail, which matches the lower-case
    // digits that accountScope yields.
    return text.size() == kScopeDigits && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string accountScope(std::string_view endpoint, std::string_view user) {
    std::string text(endpoint);
    // The NUL marks where the endpoint ends, so endpoint "ab" with user "c" hashes a different
    // text from "a" with "bc".
    text += '\0';
    text += user;
    return common::sha256Hex(text);
}

}  // namespace vexilo::account
