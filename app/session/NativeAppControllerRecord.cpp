// Clearing the conversation, the text export and the captions forgotten on an account change.
#include <QMetaObject>
#include <chrono>

#include "app/session/NativeAppController.h"

namespace vexilo::session {

namespace {

constexpr const char* kNewConversationStatus = "新对话已开始 · 历史记录保留供统一导出";
constexpr const char* kExportedStatus = "记录已导出";

}  // namespace

QCoro::Task<> NativeAppController::clearConversation() {
    if (busy_) {
        co_return;
    }
    setBusy(true);
    if (!running_) {
        forgetRemoteLanguage();
        if (const auto cleared = sendCore("clear")) {
            apply(*cleared, false);
        } else {
            setError(cleared.error().description());
        }
        settle();
        co_return;
    }

    const std::uint64_t began = generation_;
    auto transportStopped = stopTransportForRestart(began);
    if (!co_await std::move(transportStopped)) {
        co_return;
    }
    flushEvents();
    forgetRemoteLanguage();
    collaborators_.speech->stop();
    if (deactivateOutputs) {
        deactivateOutputs();
    }
    auto cleared = applyOrStop("clear");
    if (!co_await std::move(cleared)) {
        co_return;
    }
    auto restarted = startTransportAgain(began);
    if (!co_await std::move(restarted)) {
        co_return;
    }
    setStatus(runningStatus(kNewConversationStatus));
    settle();
}

void NativeAppController::clear() {
    QMetaObject::invokeMethod(
        this, [this] { auto clearing = clearConversation(); }, Qt::QueuedConnection);
}

void NativeAppController::exportRecord() {
    flushEvents();
    if (!collaborators_.exportPanel) {
        return;
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(collaborators_.clock->now().time_since_epoch());
    const auto path = collaborators_.exportPanel("同译记录-" + std::to_string(seconds.count()) + ".txt");
    if (!path) {
        return;
    }
    if (const auto written = exportRecord(*path); !written) {
        setError(written.error().description());
    }
}

Expected<void, SessionError> NativeAppController::exportRecord(const std::filesystem::path& path) {
    flushEvents();
    const std::string text = path.string();
    // The core's file layer would end the name at the first NUL and write somewhere the user did not choose.
    if (text.empty() || text.find('\0') != std::string::npos) {
        return Unexpected(SessionError(SystemFailure{"导出路径无效。"}));
    }
    // A folder that has gone since the user chose it is told in the user's language, not the system's.
    std::error_code unreadable;
    if (!std::filesystem::is_directory(path.parent_path(), unreadable)) {
        return Unexpected(SessionError(SystemFailure{"导出文件夹不存在。"}));
    }
    const auto exported = collaborators_.command(nlohmann::json{{"op", "export"}, {"path", text}});
    if (!exported) {
        return Unexpected(exported.error());
    }
    setStatus(kExportedStatus);
    return {};
}

void NativeAppController::resetAccountHistory() {
    const std::uint64_t shownRevision = localCaptionHistory_.changes().revision;
    localCaptionHistory_.clear();
    if (localCaptionHistory_.changes().revision != shownRevision) {
        emit localCaptionTurnsChanged();
    }
    publish(translatedTurns_, std::int64_t{0}, &NativeAppController::translatedTurnsChanged);
    (void)sendCore("clear");  // the local list is already empty, whatever the core says
}

void NativeAppController::refreshDevices() {
    publish(cameras_, collaborators_.cameras(), &NativeAppController::camerasChanged);
    publish(microphones_, collaborators_.microphones(), &NativeAppController::microphonesChanged);
}

}  // namespace vexilo::session
