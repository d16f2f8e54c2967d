/// \file
/// The clone's life: create, journal, poll, delete; and the reclaim of clones whose deletion was lost.
#include "browser-host/VoiceClones.h"

#include <sys/stat.h>

#include <QByteArray>

#include "browser-host/BrowserTextTranslation.h"
#include "browser-host/BrowserTranslationProvider.h"
#include "browser-host/ProviderReplies.h"
#include "browser-host/VoiceFiles.h"
#include "common/Json.h"
#include "vexilo/platform/PollUntil.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::browserhost {
namespace {

using nlohmann::json;

constexpr std::size_t kMaximumCloneIdBytes = 200;
// Each reclaim pass examines at most three folder entries, bounding the extra work added to every
// enrolment.
constexpr std::size_t kReclaimedEntries = 3;
// Journals written by cloneJournal hold one short member, so anything larger than 4,095 bytes is
// not treated as a journal.
constexpr off_t kMaximumJournalBytes = 4'095;
constexpr const char* kCustomizationAction = "customization";

json customization(json input) {
    return {{"model", "voice-enrollment"}, {"input", std::move(input)}};
}

json createRequest(const std::string& sample) {
    // fromRawData wraps the sample without copying; the wrapper lives only for this expression,
    // while the sample remains alive.
    const QByteArray base64 =
        QByteArray::fromRawData(sample.data(), static_cast<qsizetype>(sample.size())).toBase64();
    return customization({{"action", "create_voice"},
                          {"target_model", "qwen-audio-3.1-tts-flash"},
                          {"prefix", "vxvoice"},
                          {"audio", "data:audio/wav;base64," + base64.toStdString()}});
}

json voiceRequest(const char* action, const std::string& voiceID) {
    return customization({{"action", action}, {"voice_id", voiceID}});
}

/// The voice identifier a journal names, when the file is a stale, small, well-formed journal.
std::optional<std::string> reclaimableVoice(const std::filesystem::path& file,
                                            std::chrono::system_clock::time_point cutoff) {
    // Only names of the form <uuid>.json are considered, which is the form cloneJournal writes.
    if (file.extension() != ".json" || !isUuidText(file.stem().native())) {
        return std::nullopt;
    }
    const auto status = ownStatus(file);
    // The file must be a regular file, older than the cutoff and within the size limit; anything
    // younger may belong to an enrolment still in progress.
    if (!status || !S_ISREG(status->st_mode) || modificationTime(*status) >= cutoff ||
        status->st_size > kMaximumJournalBytes) {
        return std::nullopt;
    }
    const auto bytes = platform::readWholeFile(file);
    // The size is checked again after reading, because the file may have changed between the
    // status call and the read.
    if (!bytes || !*bytes || (*bytes)->size() > static_cast<std::size_t>(kMaximumJournalBytes)) {
        return std::nullopt;
    }
    // Parsing does not throw; invalid JSON produces a discarded value, which fails the object
    // check.
    const json journal = json::parse(**bytes, nullptr, false);
    if (!journal.is_object()) {
        return std::nullopt;
    }
    // A journal with any non-string member is refused as a whole, not just its voiceID.
    for (const auto& [key, value] : journal.items()) {
        if (!value.is_string()) {
            return std::nullopt;
        }
    }
    auto voiceID = common::stringMember(journal, "voiceID");
    if (!voiceID || !validCloneID(*voiceID)) {
        return std::nullopt;
    }
    return voiceID;
}

}  // namespace

QCoro::Task<Expected<json, HostFailure>> cloneRequest(BrowserTranslationProvider& provider, json request,
                                                      std::string path) {
    auto result = co_await callBridge(provider, std::move(path), std::move(request));
    if (!result) {
        co_return Unexpected{result.error()};
    }
    auto output = voiceServiceOutput(*result);
    // A bridge result without an object "output" is reported as an invalid response.
    if (!output) {
        co_return Unexpected{account::PlatformError{"invalid_response"}};
    }
    co_return std::move(*output);
}

QCoro::Task<Expected<EnrolledVoice, HostFailure>> enrolledVoice(BrowserTranslationProvider& provider,
                                                                std::string sample) {
    // Old clones are reclaimed before a new one is created, so lost deletions are retried on each
    // enrolment.
    co_await reclaimClones(provider);
    // Tasks made before they are awaited: GCC 12 mishandles temporaries inside a co_await's arguments.
    auto creating = cloneRequest(provider, createRequest(sample), kCustomizationAction);
    auto created = co_await std::move(creating);
    if (!created) {
        co_return Unexpected{created.error()};
    }
    const auto voiceID = common::stringMember(*created, "voice_id");
    if (!voiceID || voiceID->empty()) {
        co_return Unexpected{BrowserProviderError::invalid("克隆服务未返回有效音色，未使用默认音色代替。")};
    }
    // A clone whose identifier fails validCloneID is still deleted, but no journal is written for
    // it.
    if (!validCloneID(*voiceID)) {
        auto deleting = deleteClone(provider, *voiceID, std::nullopt);
        co_await std::move(deleting);
        co_return Unexpected{BrowserProviderError::invalid("克隆服务返回的音色标识无效。")};
    }
    // The journal is written before polling starts, so if this process ends while the voice
    // deploys, a later reclaimClones can delete the clone once it is older than kOrphanedCloneAge.
    auto journal = cloneJournal(provider, *voiceID);
    if (!journal) {
        // Without a journal, a lost deletion here could not be reclaimed later, so the clone is
        // deleted at once.
        auto deleting = deleteClone(provider, *voiceID, std::nullopt);
        co_await std::move(deleting);
        co_return Unexpected{journal.error()};
    }

    // Limited by the number of queries, not by time.
    const auto query = [&](int attempt) -> QCoro::Task<std::optional<Expected<EnrolledVoice, HostFailure>>> {
        // Each query that fails deletes the clone and ends the enrolment; there is no retry of a
        // failed query.
        auto querying = cloneRequest(provider, voiceRequest("query_voice", *voiceID), kCustomizationAction);
        auto queried = co_await std::move(querying);
        if (!queried) {
            auto deleting = deleteClone(provider, *voiceID, *journal);
            co_await std::move(deleting);
            co_return Unexpected{queried.error()};
        }
        const auto status = common::stringMember(*queried, "status");
        if (status == "OK") {
            co_return EnrolledVoice{*voiceID, *journal};
        }
        // Any status other than "OK" or "DEPLOYING", or still "DEPLOYING" when attempt reaches
        // kMaximumCloneQueries, ends the enrolment. A missing status gets its own text.
        if (status != "DEPLOYING" || attempt == kMaximumCloneQueries) {
            const char* text =
                status ? "克隆音色未就绪，请录制清晰的单人语音后重试。" : "无法确认克隆音色状态。";
            auto deleting = deleteClone(provider, *voiceID, *journal);
            co_await std::move(deleting);
            co_return Unexpected{BrowserProviderError::invalid(text)};
        }
        co_return std::nullopt;
    };
    // No deadline is given; only the query count in the lambda ends a voice that keeps deploying.
    auto polling =
        platform::pollUntil(*provider.options().clock, platform::kNoDeadline, kClonePollPause, query);
    auto enrolled = co_await std::move(polling);
    co_return std::move(*enrolled);
}

QCoro::Task<> deleteClone(BrowserTranslationProvider& provider, std::string voiceID,
                          std::optional<std::filesystem::path> journal) {
    auto deleting = cloneRequest(provider, voiceRequest("delete_voice", voiceID), kCustomizationAction);
    const auto deleted = co_await std::move(deleting);
    // The journal is removed only after a successful deletion. A failed deletion keeps it, so a
    // later reclaim pass tries again; the failure is otherwise ignored.
    if (deleted && journal) {
        std::error_code ignored;
        std::filesystem::remove(*journal, ignored);
    }
}

QCoro::Task<> reclaimClones(BrowserTranslationProvider& provider) {
    const std::filesystem::path folder = provider.options().cloneJournalDirectory;
    // If the folder cannot be listed, nothing is reclaimed and enrolment goes on.
    const auto names = folderEntries(folder);
    if (!names) {
        co_return;
    }
    const auto cutoff = provider.options().clock->now() - kOrphanedCloneAge;
    // Every entry counts toward the three, including ones that are not reclaimable. Example:
    // entries a.txt, b.txt and c.txt would use up a whole pass.
    for (std::size_t index = 0; index < names->size() && index < kReclaimedEntries; ++index) {
        const std::filesystem::path file = folder / (*names)[index];
        if (auto voiceID = reclaimableVoice(file, cutoff)) {
            // The journal file is passed along so it is removed once the deletion succeeds.
            auto deleting = deleteClone(provider, std::move(*voiceID), file);
            co_await std::move(deleting);
        }
    }
}

Expected<std::filesystem::path, HostFailure> cloneJournal(const BrowserTranslationProvider& provider,
                                                          const std::string& voiceID) {
    const std::filesystem::path& folder = provider.options().cloneJournalDirectory;
    // The private folder is prepared on every call, so it may not exist before the first
    // enrolment.
    if (auto prepared = preparePrivateFolder(folder); !prepared) {
        return Unexpected{prepared.error()};
    }
    // A fresh UUID name matches the filter in reclaimableVoice and never overwrites another
    // enrolment's journal.
    std::filesystem::path file = folder / (newUuidText() + ".json");
    if (!platform::writePrivateFileAtomically(file, json{{"voiceID", voiceID}}.dump())) {
        // The failure carries no detail; enrolledVoice deletes the clone when this fails.
        return Unexpected{OtherFailure{}};
    }
    return file;
}

bool validCloneID(std::string_view voiceID) {
    // Identifiers must be 1 to 200 bytes long and use only ASCII letters, digits, '-', '_' and
    // '.'. Example: "vx-1.a_B" passes, while "a/b" or any non-ASCII byte fails.
    if (voiceID.empty() || voiceID.size() > kMaximumCloneIdBytes) {
        return false;
    }
    for (const char character : voiceID) {
        const bool allowed = (character >= 'a' && character <= 'z') ||
                             (character >= 'A' && character <= 'Z') ||
                             (character >= '0' && character <= '9') || character == '-' || character == '_' ||
                             character == '.';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

}  // namespace vexilo::browserhost
