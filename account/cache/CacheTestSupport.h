/// \file
/// Test helpers for the shared translation cache: a private home with XDG folders, a clock the test moves,
/// and a direct connection to the cache file for looking underneath.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "TemporaryFolder.h"
#include "account/cache/SharedTranslationCache.h"
#include "account/cache/Sqlite.h"
#include "vexilo/platform/FakeClock.h"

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
    std::unique_ptr<sqlite::Connection> connect() const {
        return sqlite::Connection::openPrivate(cacheFile(), std::chrono::milliseconds(0));
    }

    /// The first column of the first row of `sql` on a fresh connection, as text.
    std::string scalar(const std::string& sql) const {
        auto connection = connect();
        auto statement = connection->prepare(sql);
        if (!statement || statement->step() != sqlite::Statement::Step::Row) {
            return "<no row>";
        }
        return statement->text(0);
    }

    platform::FakeClock clock;

  private:
    vexilo::testing::IsolatedHome home_;
};

}  // namespace vexilo::account::testing
