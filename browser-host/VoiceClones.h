/// \file
/// Single-use voice clones: enrolment from a sample, polling until the clone is deployed, deletion, and a
/// journal file per clone whose deletion is not yet confirmed, so a later enrolment can reclaim it.
#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "browser-host/HostFailure.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::browserhost {

class BrowserTranslationProvider;

/// How often and how many times a new clone is asked whether it is deployed.
inline constexpr std::chrono::milliseconds kClonePollPause{500};
inline constexpr int kMaximumCloneQueries = 30;
/// A journal older than this marks a clone whose deletion was lost.
inline constexpr std::chrono::hours kOrphanedCloneAge{24};

/// A deployed clone and the journal that keeps it reclaimable until it is deleted.
struct EnrolledVoice {
    std::string voiceID;
    std::filesystem::path journal;
};

/// A voice-service request through the application's bridge, by action (`path`); the reply's "output"
/// object, or "invalid_response" when it has none.
QCoro::Task<Expected<nlohmann::json, HostFailure>> cloneRequest(BrowserTranslationProvider& provider,
                                                                nlohmann::json request, std::string path);

/// Reclaims orphaned clones, then enrols `sample` (a WAV file) and waits until the clone is deployed. Every
/// clone it made but does not return is already deleted when it fails.
QCoro::Task<Expected<EnrolledVoice, HostFailure>> enrolledVoice(BrowserTranslationProvider& provider,
                                                                std::string sample);

/// Deletes the clone at the service and, once the service accepted, its journal; a failed deletion keeps the
/// journal for a later reclaim. Never fails.
QCoro::Task<> deleteClone(BrowserTranslationProvider& provider, std::string voiceID,
                          std::optional<std::filesystem::path> journal);

/// Deletes the clones of stale journals among the first three entries of the journal folder.
QCoro::Task<> reclaimClones(BrowserTranslationProvider& provider);

/// Writes a new journal file for `voiceID` and returns its path.
Expected<std::filesystem::path, HostFailure> cloneJournal(const BrowserTranslationProvider& provider,
                                                          const std::string& voiceID);

/// 1 to 200 bytes, each an ASCII letter, digit, "-", "_" or ".".
bool validCloneID(std::string_view voiceID);

}  // namespace vexilo::browserhost
