/*
 * Checks where the account's cache folder comes from: the "platformAccountScope" preference is
 * followed only when it is a well-formed scope, and any other value falls back to the base data
 * folder.
 */
#include <gtest/gtest.h>

#include "account/cache/tests/CacheTestSupport.h"
#include "vexilo/platform/PreferencesStore.h"

using vexilo::account::SharedTranslationCache;
using vexilo::account::testing::CacheHome;
using vexilo::platform::PreferencesStore;

TEST(AccountDirectory, FollowsAWellFormedScopeOnly) {
    CacheHome home;
    const auto base = home.path() / "data" / "Vexilo";
    EXPECT_EQ(SharedTranslationCache::accountDirectory(), base) << "no preference yet";

    // Sixty-four lowercase characters, the accepted length, reused below with a trailing newline,
    // which must be rejected.
    const std::string lower(64, 'a');
    // Only exactly 64 lowercase hex characters select a subfolder; uppercase, 63 or 65 characters,
    // a trailing newline, a relative path and a number all give the base folder.
    const std::pair<nlohmann::json, std::filesystem::path> cases[] = {
        {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
         base / "Accounts" / "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
        {"0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF", base},
        {std::string(63, 'a'), base},
        {std::string(65, 'a'), base},
        {lower + "\n", base},
        {"../../../../etc", base},
        {12345, base},
    };
    auto preferences = PreferencesStore::named(vexilo::platform::kAppPreferencesDomain);
    for (const auto& [scope, expected] : cases) {
        ASSERT_TRUE(preferences.set("platformAccountScope", scope));
        EXPECT_EQ(SharedTranslationCache::accountDirectory(), expected) << scope.dump();
        EXPECT_EQ(SharedTranslationCache::defaultDirectory(), expected / "SharedTranslationCache");
    }
    // Computing the paths must not touch the disk.
    EXPECT_FALSE(std::filesystem::exists(base)) << "only computed, never created";
}

TEST(AccountDirectory, DefaultCacheOpensInTheSignedInAccountsFolder) {
    CacheHome home;
    const std::string scope(64, 'c');
    ASSERT_TRUE(
        PreferencesStore::named(vexilo::platform::kAppPreferencesDomain).set("platformAccountScope", scope));
    SharedTranslationCache cache;
    cache.saveText("bonjour", "hello", "fr");
    EXPECT_TRUE(std::filesystem::exists(home.path() / "data" / "Vexilo" / "Accounts" / scope /
                                        "SharedTranslationCache" / "shared-v1.sqlite"));
    EXPECT_EQ(cache.readText("hello", "fr"), "bonjour");
}
