/// \file
/// The process's one network thread, where provider channels keep their sockets and loops so that neither
/// the main thread's work nor its pauses delay audio going up.
#pragma once

#include <QThread>

namespace vexilo::session {

/// Started on first use (after the application object exists) and kept running until the process ends.
QThread& providerNetworkThread();

}  // namespace vexilo::session
