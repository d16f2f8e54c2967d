/// \file
/// Test helpers for the shared translation cache: a private home with XDG folders, a clock the test moves,
/// and a direct connection to the cache file for looking underneath.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "TemporaryFolder.h"
#include "account/cache/SharedTranslationCache.h"
#include "vexilo/platform/FakeClock.h"
#include "vexilo/platform/Sqlite.h"

namespace vexilo::account::testing {

class CacheHome {
  public:
    const std::filesystem::path& path() const { return home_.path(); }
    std::filesystem::path cacheDirectory() const { return home_.path() / "cache"; }
    std::filesystem::path cacheFile() const { return cacheDirectory() / "shared-v1.sqlite"; }

    std::unique_ptr<SharedTranslationCache> openCache(
        std::int64_t maximumEntries = SharedTranslationCache::kDefaultMaximumEntries,
        std::int64_t maximumBytes = SharedTranslationCache::kDefaultMaximumBytes,
        SharedTranslationCache::Seconds ttl = SharedTranslationCache::kDefaultTtl) {
        return std::make_unique<SharedTranslationCache>(cacheDirectory(), maximumEntries, maximumBytes, ttl,
                                                        clock);
    }

    /// A second connection to the cache file, as another process would have; it does not wait for locks.
    platform::sqlite::Connection connect() const {
        auto connection = platform::sqlite::Connection::openPrivate(cacheFile());
        if (!connection) {
            throw std::runtime_error("cannot open the cache file: " + connection.error().message);
        }
        return std::move(*connection);
    }

    /// The first column of the first row of `sql` on a fresh connection, as text.
    std::string scalar(const std::string& sql) const {
        auto text = connect().queryText(sql);
        return text && *text ? **text : "<no row>";
    }

    platform::FakeClock clock;

  private:
    vexilo::testing::IsolatedHome home_;
};

}  // namespace vexilo::account::testing
