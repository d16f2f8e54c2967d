// The fixed error codes of the core's replies.
#pragma once

#include <string_view>

namespace vexilo::core::errors {

// Sent by vx_command when the engine handle or the command text is null.
inline constexpr std::string_view kNullArgument = "null_argument";
inline constexpr std::string_view kInvalidUtf8 = "invalid_utf8";
inline constexpr std::string_view kInvalidJson = "invalid_json";
// Every command after an internal fault gets this code.
inline constexpr std::string_view kEnginePoisoned = "engine_poisoned";
inline constexpr std::string_view kMissingOp = "missing_op";
inline constexpr std::string_view kUnknownOp = "unknown_op";
inline constexpr std::string_view kSessionAlreadyActive = "session_already_active";
inline constexpr std::string_view kInvalidReadyTransition = "invalid_ready_transition";
// Also sent when the epoch is negative, fractional, not a number or too large for 64 bits.
inline constexpr std::string_view kMissingEpoch = "missing_epoch";
inline constexpr std::string_view kMissingPath = "missing_path";
// Api.cpp spells this code separately in its literal panic reply, so changing it here does not
// change that reply.
inline constexpr std::string_view kInternalPanic = "internal_panic";
// Stored as the session's error text when a fail command has no string message.
inline constexpr std::string_view kProviderFailed = "provider_failed";
inline constexpr std::string_view kUnsupportedSettingsVersion = "unsupported_settings_version";
inline constexpr std::string_view kUnsupportedLanguage = "unsupported_language";
inline constexpr std::string_view kUnsupportedCaptureApp = "unsupported_capture_app";
inline constexpr std::string_view kUnsupportedDatabaseVersion = "unsupported_database_version";

}  // namespace vexilo::core::errors
