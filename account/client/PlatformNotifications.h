/// \file
/// The process-wide notification hub of the account library: a lost or ended sign-in and the status of
/// conversation capture, as Qt signals of one object.
#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace vexilo::account {

class PlatformNotifications final : public QObject {
    Q_OBJECT

  public:
    /// Created on first use (safe against concurrent first use), never released; lives on the thread that
    /// first asked for it.
    static PlatformNotifications& shared();

  signals:
    /// The sign-in was lost or ended. The account client sends no message; the realtime heartbeat may.
    /// Observers must not rely on the message.
    void sessionInvalidated(std::optional<QString> message);
    /// A text about conversation capture for the user.
    void conversationCaptureStatus(QString message);

  private:
    PlatformNotifications() = default;
};

}  // namespace vexilo::account
