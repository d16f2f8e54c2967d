/// \file
/// Where the signed-in account's files live, and the digest that names the account and every cache key.
#include "account/AccountScope.h"
#include "account/cache/SharedTranslationCache.h"
#include "common/Digest.h"
#include "vexilo/platform/Paths.h"
#include "vexilo/platform/PreferencesStore.h"

namespace vexilo::account {

std::filesystem::path SharedTranslationCache::accountDirectory() {
    auto folder = platform::supportDirectory();
    // The main application and the browser host read the same store on Linux.
    const auto scope =
        platform::PreferencesStore::named(platform::kAppPreferencesDomain).string("platformAccountScope");
    // Only a well-formed scope names a folder, so the preference can never steer the path elsewhere.
    if (scope && isAccountScope(*scope)) {
        folder /= "Accounts";
        folder /= *scope;
    }
    return folder;
}

std::filesystem::path SharedTranslationCache::defaultDirectory() {
    return accountDirectory() / "SharedTranslationCache";
}

std::string SharedTranslationCache::hash(std::string_view text) {
    return common::sha256Hex(text);
}

std::string historyHash(std::string_view text) {
    return SharedTranslationCache::hash(text);
}

}  // namespace vexilo::account
