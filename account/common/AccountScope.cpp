/// \file
/// The account scope's form.
#include "account/common/AccountScope.h"

#include <algorithm>

namespace vexilo::account {

// The length is checked first, so text of any other size is rejected without scanning it.
// Upper-case digits such as 'A' fail the character test.
bool isAccountScope(std::string_view text) {
    constexpr std::size_t kScopeDigits = 64;
    return text.size() == kScopeDigits && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace vexilo::account
