/// \file
/// What the voice recorder tells the user, in one place.
#pragma once

namespace vexilo::whatsapp::recorder_text {

inline constexpr char kCannotStart[] = "无法启动系统默认麦克风。";
inline constexpr char kEndedUnexpectedly[] = "麦克风录音意外结束，未发送任何消息。";
inline constexpr char kCannotResume[] = "无法恢复麦克风录音。";
inline constexpr char kNoPermission[] = "麦克风未授权。请在系统设置的麦克风权限中检查本工具。";
inline constexpr char kCannotPreparePipe[] = "无法准备录音通道。";
inline constexpr char kCannotOpenPipe[] = "无法打开录音通道。";
inline constexpr char kCannotLaunchHelper[] = "无法启动已有麦克风助手。";
inline constexpr char kConnectTimeout[] = "连接麦克风超时。";
inline constexpr char kHelperCannotCapture[] = "已有麦克风助手无法采集音频，请检查系统默认输入及权限。";
inline constexpr char kHelperExited[] = "麦克风助手已退出，录音已取消。";
inline constexpr char kTooShort[] = "录音太短，请至少说完一句话。";
inline constexpr char kEmptyFile[] = "录音文件为空。";
inline constexpr char kSilent[] = "没有录到有效声音，请检查系统默认麦克风，避免选择虚拟输入设备。";
/// What the helper's status text carries once it captures.
inline constexpr char kHelperConnected[] = "麦克风已连接";

}  // namespace vexilo::whatsapp::recorder_text
