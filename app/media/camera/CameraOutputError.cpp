/// \file
/// The camera output's error texts.
#include "app/media/camera/CameraOutputError.h"

namespace vexilo::media {

std::string CameraOutputError::description() const {
    switch (case_) {
        case Case::systemCall:
            // The raw status is shown as a number, for example operation "start" failing with
            // EACCES appears as "start" followed by "13".
            return "摄像头输出 " + operation_ + " 失败（" + std::to_string(status_) + "）。";
        case Case::unavailable:
            return "Vexilo 摄像头扩展尚未激活，当前可运行应用，但无法向通话输出视频。";
        case Case::noInputStream:
            return "摄像头扩展没有可用的视频输入流，请更新完整应用。";
        case Case::invalidFrame:
            return "摄像头输出需要 1280 × 720 BGRA 画面。";
    }
    // This is reached only if the enum holds a value outside its four cases.
    return {};
}

}  // namespace vexilo::media
