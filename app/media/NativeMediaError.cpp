/// \file
/// Every text capture shows when it cannot start.
#include "app/media/NativeMediaError.h"

namespace vexilo::media {

NativeMediaError NativeMediaError::noPhysicalMicrophone() {
    return {Case::unavailable, "未找到可用的物理麦克风，请连接或重新选择；不会采集虚拟麦克风以避免回授。"};
}

NativeMediaError NativeMediaError::microphoneSwitchFailed(int status) {
    // The status number is embedded in the text; for example, status 5 appears as （5）.
    return {Case::unavailable, "无法切换麦克风（" + std::to_string(status) + "）。"};
}

NativeMediaError NativeMediaError::microphoneFormatUnavailable() {
    return {Case::unavailable, "麦克风格式不可用。"};
}

NativeMediaError NativeMediaError::noCamera() {
    return {Case::unavailable, "未连接物理摄像头。"};
}

NativeMediaError NativeMediaError::cameraNotOpened() {
    return {Case::unavailable, "无法打开所选摄像头。"};
}

NativeMediaError NativeMediaError::cameraVideoUnavailable() {
    return {Case::unavailable, "无法取得摄像头视频。"};
}

// Only a denial builds its text here, wrapping the payload (the name of what was denied) in the
// permission request. Every other case returns its payload as written.
std::string NativeMediaError::description() const {
    if (case_ == Case::denied) {
        return "请在系统设置中允许" + payload_ + "权限。";
    }
    return payload_;
}

// Tries the variant's alternatives in turn, returning each one's own text. Anything not matched by
// the first three is read with std::get as the audio server's error, and its message is returned.
std::string describe(const CaptureError& error) {
    if (const auto* ours = std::get_if<NativeMediaError>(&error)) {
        return ours->description();
    }
    if (const auto* compatible = std::get_if<CompatibleAudioError>(&error)) {
        return compatible->description();
    }
    if (const auto* system = std::get_if<SystemError>(&error)) {
        return system->message;
    }
    return std::get<platform::audio::AudioServerError>(error).message;
}

}  // namespace vexilo::media
