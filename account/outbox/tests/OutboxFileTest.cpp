/*
 * Tests the outbox file on disk. The file is nonce, then ciphertext, then tag, and an external
 * Python script can decrypt it with the device key and scope. The folder is 0700 and the file
 * 0600. Altered, truncated or foreign files fail to open and are left untouched. Decrypted
 * plaintext that is not a dictionary of items fails to decode. Failed writes leave both the queue
 * and the file as they were, with no temporary file behind. Some tests use OutboxFile directly to
 * seal any plaintext, or replace the file and folder, to reach each error code.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <fstream>
#include <nlohmann/json.hpp>

#include "account/outbox/tests/OutboxTesting.h"
#include "common/Digest.h"

using vexilo::account::ConversationEvent;
using vexilo::account::ConversationOutbox;
using vexilo::account::OutboxErrorCode;
using vexilo::account::OutboxFile;
using vexilo::account::testing::conversationEvent;
using vexilo::account::testing::OutboxTest;
using vexilo::common::lowerHex;
using vexilo::common::sha256Hex;

namespace {

// succeeded is true only when the process finished in time, exited normally and returned 0. Both
// output streams are kept for the assertion messages.
struct ProcessResult {
    bool succeeded;
    std::string output;
    std::string errors;
};

/// The independent reader beside this file, run by Debian's Python with its `cryptography` package.
ProcessResult decryptWithPython(const std::filesystem::path& file, std::string_view deviceKey,
                                std::string_view scope) {
    // The script path comes from the build. The key is passed as lowercase hex so that any bytes
    // survive the command line.
    const std::filesystem::path script = VEXILO_OUTBOX_DECRYPT_SCRIPT;
    QProcess python;
    python.start("/usr/bin/python3",
                 {QString::fromStdString(script.string()), QString::fromStdString(file.string()),
                  QString::fromStdString(lowerHex(deviceKey)), QString::fromStdString(std::string(scope))});
    // Waits at most 60 s. A timeout counts as failure.
    const bool finished = python.waitForFinished(60'000);
    return {finished && python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0,
            python.readAllStandardOutput().toStdString(), python.readAllStandardError().toStdString()};
}

// Truncates the file and writes the bytes unchanged, to plant altered ciphertext or a file where a
// folder is expected.
void overwrite(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Temporary files share the .outbox- prefix, so any leftover shows up here.
bool holdsTemporaryFile(const std::filesystem::path& directory) {
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().filename().string().starts_with(".outbox-")) {
            return true;
        }
    }
    return false;
}

}  // namespace

using ConversationOutboxFile = OutboxTest;
using vexilo::testing::modeOf;

// First checks that an empty queue decrypts to {}. The second event exercises JSON escaping of
// quotes, backslash, newline, a control byte, slash and an emoji, plus an organisation, no sentAt,
// an empty translation and confirmed = false. The file size must equal 28 bytes plus the
// plaintext. A different scope makes decryption fail, so the scope takes part in decryption.
TEST_F(ConversationOutboxFile, IsNonceCiphertextTagThatAnIndependentReaderOpens) {
    auto outbox = open();
    ASSERT_TRUE(outbox.enqueue({}));
    auto read = decryptWithPython(outbox.file(), deviceKey, scope);
    ASSERT_TRUE(read.succeeded) << read.errors;
    EXPECT_EQ(read.output, "{}");

    auto plain = conversationEvent("m-1");
    auto awkward = conversationEvent("m-2", "引号\"、反斜杠\\、换行\n、控制\x01、斜杠/、😀");
    awkward.organizationId = "org-1";
    awkward.sentAt.reset();
    awkward.translation.clear();
    awkward.confirmed = false;
    ASSERT_TRUE(outbox.enqueue({plain, awkward}));

    const auto sealed = fileBytes();
    read = decryptWithPython(outbox.file(), deviceKey, scope);
    ASSERT_TRUE(read.succeeded) << read.errors;
    EXPECT_EQ(sealed.size(), 12 + read.output.size() + 16);
    nlohmann::json expected = nlohmann::json::object();
    for (const auto& event : {plain, awkward}) {
        // Each entry key maps to its created time (the fake clock's start), the digest of the
        // canonical JSON, and the event's JSON.
        expected[ConversationOutbox::entryKey(event)] = {{"created", 1'700'000'000.0},
                                                         {"digest", sha256Hex(event.canonicalJson())},
                                                         {"event", event.toJson()}};
    }
    EXPECT_EQ(nlohmann::json::parse(read.output), expected);

    EXPECT_FALSE(decryptWithPython(outbox.file(), deviceKey, "another scope").succeeded);
}

// A pre-existing 0755 folder is narrowed to 0700 on open. After the whole Accounts tree is
// removed, open builds the path again.
TEST_F(ConversationOutboxFile, FolderIsPrivateAndFileOwnerOnly) {
    std::filesystem::create_directories(directory);
    std::filesystem::permissions(directory, std::filesystem::perms(0755));
    auto outbox = open();
    EXPECT_EQ(modeOf(directory), 0700u) << "an existing folder is corrected";
    ASSERT_TRUE(outbox.enqueue({conversationEvent("m-1")}));
    EXPECT_EQ(modeOf(outbox.file()), 0600u);

    std::filesystem::remove_all(folder.path() / "Accounts");
    open();
    EXPECT_EQ(modeOf(directory), 0700u) << "created with its parents";
}

// Flipping the top bit at byte 0 (the nonce), byte 12 (the first ciphertext byte), the middle, and
// the last byte (the tag) each fail authentication. The same happens for a file cut to 27 bytes,
// which is less than the 28 of nonce and tag. In every case the file stays exactly as planted.
// Restoring the sealed bytes opens again.
TEST_F(ConversationOutboxFile, AlteredOrForeignFilesFailToOpenAndStayAsTheyAre) {
    ASSERT_TRUE(open().enqueue({conversationEvent("m-1")}));
    const auto sealed = fileBytes();
    const auto openError = [&](const std::string& key, const std::string& accountScope) {
        auto outbox = ConversationOutbox::open(directory, key, accountScope, clock);
        EXPECT_FALSE(outbox);
        return outbox ? std::optional<OutboxErrorCode>() : outbox.error().code;
    };

    EXPECT_EQ(openError(deviceKey, scope + "x"), OutboxErrorCode::fileUndecryptable) << "another scope";
    // Another 32-byte key that differs from the fixture's.
    EXPECT_EQ(openError(std::string(32, '\x5b'), scope), OutboxErrorCode::fileUndecryptable)
        << "another device key";
    for (const std::size_t position :
         {std::size_t{0}, std::size_t{12}, sealed.size() / 2, sealed.size() - 1}) {
        auto altered = sealed;
        altered[position] = static_cast<char>(altered[position] ^ 0x80);
        overwrite(directory / "conversation-outbox.aes", altered);
        EXPECT_EQ(openError(deviceKey, scope), OutboxErrorCode::fileUndecryptable) << "byte " << position;
        EXPECT_EQ(fileBytes(), altered) << "left as it is";
    }
    overwrite(directory / "conversation-outbox.aes", sealed.substr(0, 27));
    EXPECT_EQ(openError(deviceKey, scope), OutboxErrorCode::fileUndecryptable)
        << "shorter than nonce and tag";

    overwrite(directory / "conversation-outbox.aes", sealed);
    EXPECT_EQ(open().count(), 1u);
}

// OutboxFile::prepare seals any plaintext under the fixture's key and scope, so decoding can be
// tested apart from decryption. The cases fail for these reasons: an array instead of an object,
// invalid JSON, an item that is not an object, a string created, a null digest, and an event with
// no title. The last block shows that open does not recompute the digest or check the time.
TEST_F(ConversationOutboxFile, PlaintextThatIsNotADictionaryOfItemsFailsToDecode) {
    const auto file = OutboxFile::prepare(directory, deviceKey, scope);
    ASSERT_TRUE(file);
    const auto event = conversationEvent("m-1").toJson();
    const auto item = [&](nlohmann::json created, nlohmann::json digest, nlohmann::json eventJson) {
        return nlohmann::json{{"k", {{"created", created}, {"digest", digest}, {"event", eventJson}}}}.dump();
    };
    auto noTitle = event;
    noTitle.erase("title");
    const std::string cases[] = {
        "[]",
        "not json",
        R"({"k":1})",
        item("1700000000", "d", event),
        item(1, nullptr, event),
        item(1, "d", noTitle),
    };
    for (const auto& plaintext : cases) {
        ASSERT_TRUE(file->write(plaintext));
        const auto outbox = ConversationOutbox::open(directory, deviceKey, scope, clock);
        ASSERT_FALSE(outbox) << plaintext;
        EXPECT_EQ(outbox.error().code, OutboxErrorCode::fileUndecodable) << plaintext;
    }

    ASSERT_TRUE(file->write(item(1, "not checked", event)));
    const auto loaded = ConversationOutbox::open(directory, deviceKey, scope, clock);
    ASSERT_TRUE(loaded) << "entries are taken as they stand";
    EXPECT_EQ(loaded->items().at("k").digest, "not checked");
    EXPECT_EQ(loaded->items().at("k").created, 1.0);
}

// The first part covers enqueue, acknowledge and prune each succeeding without leaving a temporary
// file. Next, a non-empty folder at the file's path makes the final replace fail. The in-memory
// items stay unchanged and the temporary file is removed. Finally, removing the folder makes
// creating the temporary file fail, which gives a different error code.
TEST_F(ConversationOutboxFile, FailedWritesChangeNothingAndLeaveNoTemporaryFile) {
    auto outbox = open();
    ASSERT_TRUE(outbox.enqueue({conversationEvent("m-1")}));
    ASSERT_TRUE(outbox.acknowledge(outbox.batch()));
    ASSERT_TRUE(outbox.enqueue({conversationEvent("m-2")}));
    ASSERT_TRUE(outbox.prune(1'700'000'001.0));
    EXPECT_FALSE(holdsTemporaryFile(directory)) << "after successful writes";

    ASSERT_TRUE(outbox.enqueue({conversationEvent("m-3")}));
    const auto items = outbox.items();
    std::filesystem::remove(outbox.file());
    // The blocker inside makes the folder non-empty, so the replace cannot put the new file in its
    // place.
    std::filesystem::create_directories(outbox.file() / "blocker");
    const auto replaced = outbox.enqueue({conversationEvent("m-4")});
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().code, OutboxErrorCode::fileReplaceFailed);
    EXPECT_EQ(outbox.items(), items);
    EXPECT_FALSE(holdsTemporaryFile(directory)) << "after a failed replace";
    EXPECT_EQ(ConversationOutbox::open(directory, deviceKey, scope, clock).error().code,
              OutboxErrorCode::fileUnreadable)
        << "a folder in place of the file";

    std::filesystem::remove_all(directory);
    const auto created = outbox.acknowledge(items);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().code, OutboxErrorCode::fileWriteUnknown)
        << "the temporary file cannot be created";
    EXPECT_EQ(outbox.items(), items);
}

// A regular file at Accounts prevents the outbox folder from being created beneath it.
TEST_F(ConversationOutboxFile, FolderThatCannotBeMadeFailsToOpen) {
    overwrite(folder.path() / "Accounts", "a file, not a folder");
    const auto outbox = ConversationOutbox::open(directory, deviceKey, scope, clock);
    ASSERT_FALSE(outbox);
    EXPECT_EQ(outbox.error().code, OutboxErrorCode::folderUnavailable);
}
