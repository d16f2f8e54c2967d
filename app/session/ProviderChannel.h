/// \file
/// What the transport needs of one speaker's provider connection: start it, feed it audio, stop it. The
/// provider channel implements it; tests put channels of their own in its place.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>

#include "app/session/SessionError.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::session {

/// Shared; start() and stop() may be awaited from a thread with a Qt event loop, offer() called from any
/// thread. stop() is safe more than once and after a failed start.
class ProviderChannel {
  public:
    virtual ~ProviderChannel() = default;
    /// Fails with the connection's error, or as cancelled when stop() begins first.
    virtual QCoro::Task<Expected<void, SessionError>> start() = 0;
    /// 16 kHz 16-bit little-endian mono PCM; never waits.
    virtual void offer(QByteArray pcm) = 0;
    virtual QCoro::Task<> stop() = 0;
};

}  // namespace vexilo::session
