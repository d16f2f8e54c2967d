/// \file
/// The user's permission to capture the microphone or a camera, in the numbering of the system's permission
/// status (0 not asked, 1 restricted, 2 denied, 3 authorised). Linux has no such prompt: the system's
/// answer is always yes.
#pragma once

#include <QCoro/QCoroTask>

namespace vexilo::platform {

enum class MediaKind { audio, video };

inline constexpr int kMediaNotDetermined = 0;
inline constexpr int kMediaDenied = 2;
inline constexpr int kMediaAuthorized = 3;

class MediaPermissions {
  public:
    virtual ~MediaPermissions() = default;
    /// Asks for access (showing the system's prompt where there is one) and resolves with the answer.
    virtual QCoro::Task<bool> request(MediaKind kind) = 0;
    /// The current status without asking.
    virtual int status(MediaKind kind) const = 0;

    /// This system's permissions.
    static MediaPermissions& system();
};

}  // namespace vexilo::platform
