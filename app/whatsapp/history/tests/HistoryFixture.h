/// \file
/// A WhatsApp container built by the database builder, the sidebar's cache beside it and a real shared
/// translation cache, for the store's tests.
#pragma once

#include <fstream>
#include <memory>

#include "TemporaryFolder.h"
#include "WhatsAppDatabaseBuilder.h"
#include "account/cache/SharedTranslationCache.h"
#include "app/whatsapp/history/WhatsAppHistoryStore.h"
#include "vexilo/platform/FakeClock.h"

namespace vexilo::whatsapp::testing {

struct HistoryFixture {
    explicit HistoryFixture(vexilo::testing::WhatsAppDatabaseBuilder::Journal journal =
                                vexilo::testing::WhatsAppDatabaseBuilder::Journal::rollback)
        : database(folder.path() / "container", journal) {}

    std::filesystem::path container() const { return folder.path() / "container"; }
    std::filesystem::path cacheFile() const {
        return folder.path() / "account" / "WhatsAppHistory" / "translations.sqlite";
    }

    /// A store on this fixture; the shared cache is made on first use and kept.
    WhatsAppHistoryStore store() {
        if (!shared) {
            shared = std::make_shared<account::SharedTranslationCache>(
                folder.path() / "shared", account::SharedTranslationCache::kDefaultMaximumEntries,
                account::SharedTranslationCache::kDefaultMaximumBytes,
                account::SharedTranslationCache::kDefaultTtl, clock);
        }
        return WhatsAppHistoryStore(database.chatStorage(), cacheFile(), shared, clock);
    }

    /// A file of `bytes` bytes inside the container.
    std::filesystem::path mediaFile(const std::string& relativePath, std::size_t bytes = 16);

    vexilo::testing::TemporaryFolder folder;
    vexilo::testing::WhatsAppDatabaseBuilder database;
    platform::FakeClock clock;
    std::shared_ptr<account::SharedTranslationCache> shared;
};

inline std::filesystem::path HistoryFixture::mediaFile(const std::string& relativePath, std::size_t bytes) {
    const auto file = container() / relativePath;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string(bytes, 'a');
    return file;
}

}  // namespace vexilo::whatsapp::testing
