/// \file
/// The private PulseAudio server of run-with-pulseaudio.sh, driven from a test through pactl.
#pragma once

#include <QString>
#include <QStringList>

namespace vexilo::testing {

/// Runs pactl with `arguments` and returns its trimmed output (a loaded module's index, a listing).
QString pactl(const QStringList& arguments);
/// The record streams this test program holds on the server.
int ourRecordStreams();

}  // namespace vexilo::testing
