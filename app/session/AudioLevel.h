/// \file
/// How loud a buffer of 16-bit little-endian mono PCM is: its largest absolute sample and its root mean
/// square, as the stall policy reads them.
#pragma once

#include <QByteArrayView>

namespace vexilo::session {

struct AudioLevel {
    int peak = 0;    ///< the largest absolute sample; 32768 for -32768
    double rms = 0;  ///< the square root of the mean of the squared samples

    /// One pass over the whole samples of `pcm` (a trailing odd byte is not a sample); fewer than two bytes
    /// measure 0 and 0.
    static AudioLevel of(QByteArrayView pcm);
};

}  // namespace vexilo::session
