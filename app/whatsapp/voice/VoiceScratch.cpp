/// \file
/// The scratch folders over mkdir and lstat: a link is examined as itself, never as what it points to.
#include "app/whatsapp/voice/VoiceScratch.h"

#include <sys/stat.h>

#include <QString>
#include <QUuid>
#include <cerrno>
#include <system_error>

#include "vexilo/platform/Paths.h"

namespace vexilo::whatsapp {
namespace {

// Entries whose modification time is older than this before `now` are swept.
constexpr auto kScratchLifetime = std::chrono::hours(24);

int scratchError() {
    // A failure that left errno at 0 is still reported as an error, as EIO, never as 0.
    return errno == 0 ? EIO : errno;
}

bool isUuid(const std::string& name) {
    // Only the canonical 36-character form: QUuid also reads braced forms.
    return name.size() == 36 && !QUuid::fromString(QString::fromStdString(name)).isNull();
}

}  // namespace

std::filesystem::path voiceRecordingsDirectory() {
    return platform::cacheDirectory() / "VoiceRecordings";
}

void sweepVoiceScratch(const std::filesystem::path& base, std::chrono::system_clock::time_point now,
                       std::size_t examined) {
    std::error_code error;
    std::filesystem::directory_iterator entries(base, error);
    if (error) {
        return;
    }
    // Entries with st_mtime at or after this cutoff are less than a day old and are kept.
    const auto oldest = std::chrono::system_clock::to_time_t(now - kScratchLifetime);
    for (const auto& entry : entries) {
        // Post-decrement: with examined 0 nothing is looked at; with 2 the first two entries are.
        // Every entry counts, skipped ones included.
        if (examined-- == 0) {
            return;
        }
        struct stat facts {};
        // lstat examines a link itself, so S_ISLNK catches it and its target is never removed; an
        // entry lstat cannot read is skipped.
        if (!isUuid(entry.path().filename().string()) || ::lstat(entry.path().c_str(), &facts) != 0 ||
            S_ISLNK(facts.st_mode) || facts.st_mtime >= oldest) {
            continue;
        }
        std::error_code ignored;
        // A failed removal is ignored and the sweep goes on to the next entry.
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

Expected<std::filesystem::path, int> createVoiceScratchFolder(const std::filesystem::path& base,
                                                              std::chrono::system_clock::time_point now,
                                                              std::size_t examined) {
    if (!platform::createPrivateDirectories(base)) {
        return Unexpected(scratchError());
    }
    // The sweep runs before the new folder exists, so it never considers that folder.
    sweepVoiceScratch(base, now, examined);
    // An upper-case 36-character UUID without braces, the form isUuid accepts, so a folder left
    // behind by a crash is swept later.
    auto folder = base / QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    // No retry: an existing name fails here with mkdir's errno.
    if (::mkdir(folder.c_str(), 0700) != 0) {
        return Unexpected(scratchError());
    }
    return folder;
}

}  // namespace vexilo::whatsapp
