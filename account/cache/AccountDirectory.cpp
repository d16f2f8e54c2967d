/// \file
/// Where the signed-in account's files live, and the digest that names the account and every cache key.
#include <algorithm>

#include "account/cache/SharedTranslationCache.h"
#include "account/crypto/Digest.h"
#include "vexilo/platform/Paths.h"
#include "vexilo/platform/PreferencesStore.h"

namespace vexilo::account {
namespace {

/// Only a well-formed scope names a folder, so the preference can never steer the path elsewhere.
bool isAccountScope(std::string_view scope) {
    return scope.size() == 64 && std::all_of(scope.begin(), scope.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace

std::filesystem::path SharedTranslationCache::accountDirectory() {
    auto folder = platform::supportDirectory();
    // The main application and the browser host read the same store on Linux.
    const auto scope =
        platform::PreferencesStore::named(platform::kAppPreferencesDomain).string("platformAccountScope");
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
    return sha256Hex(text);
}

std::string historyHash(std::string_view text) {
    return SharedTranslationCache::hash(text);
}

}  // namespace vexilo::account
