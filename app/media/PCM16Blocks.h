/// \file
/// Captured 16 kHz mono 16-bit audio gathered into buffers of 1600 frames (100 ms), the size the capture
/// hands on, whatever size the audio server delivers it in. Bytes are kept in order, none dropped.
#pragma once

#include <QByteArray>
#include <QList>

namespace vexilo::media {

class PCM16Blocks {
  public:
    /// 1600 frames of 16-bit mono.
    static constexpr qsizetype kBlockBytes = 3200;

    /// Adds `audio` and takes out the blocks it completes, in order; the rest waits for more.
    QList<QByteArray> add(const QByteArray& audio);
    /// Takes out what waits, a block shorter than the others or none: for a stream that has ended.
    QByteArray flush();

  private:
    QByteArray waiting_;
};

}  // namespace vexilo::media
