/// \file
/// Gathering captured audio into 100 ms blocks.
#include "app/media/PCM16Blocks.h"

#include <utility>

namespace vexilo::media {

// Appends first, so bytes left over from earlier calls are joined with the new audio before any
// block is cut.
QList<QByteArray> PCM16Blocks::add(const QByteArray& audio) {
    waiting_.append(audio);
    QList<QByteArray> blocks;
    qsizetype start = 0;
    // Cuts whole blocks by offset and drops the used prefix once; e.g. 7000 bytes waiting give two
    // 3200-byte blocks and keep 600.
    for (; waiting_.size() - start >= kBlockBytes; start += kBlockBytes) {
        blocks.append(waiting_.mid(start, kBlockBytes));
    }
    waiting_.remove(0, start);
    return blocks;
}

QByteArray PCM16Blocks::flush() {
    // Leaves nothing waiting, so the next add starts a fresh block.
    return std::exchange(waiting_, QByteArray());
}

}  // namespace vexilo::media
