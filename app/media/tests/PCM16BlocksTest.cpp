// Captured audio in 100 ms blocks: whatever sizes it comes in, odd ones included, it goes out in blocks of
// 3200 bytes whose concatenation, with the rest flushed at the end, is the input.
#include <gtest/gtest.h>

#include "app/media/PCM16Blocks.h"

using vexilo::media::PCM16Blocks;

TEST(PCM16Blocks, EveryByteGoesOutInOrderInBlocksOf1600Frames) {
    const std::vector<std::vector<qsizetype>> cases = {
        {3200},                                    // one block exactly
        {468, 468, 468, 468, 468, 468, 468, 468},  // the server's 15 ms pieces
        {1, 3199, 1},                              // odd bytes complete a block and start the next
        {9601},                                    // three blocks at once and a byte over
        {0, 2, 0, 3198},                           // empty pieces change nothing
    };
    for (const auto& sizes : cases) {
        PCM16Blocks blocks;
        QByteArray input;
        QByteArray output;
        for (const qsizetype size : sizes) {
            QByteArray piece(size, Qt::Uninitialized);
            for (qsizetype at = 0; at < size; ++at) {
                piece[at] = static_cast<char>((input.size() + at) * 7);
            }
            input += piece;
            for (const QByteArray& block : blocks.add(piece)) {
                EXPECT_EQ(block.size(), PCM16Blocks::kBlockBytes);
                output += block;
            }
        }
        EXPECT_EQ(output.size(), input.size() / PCM16Blocks::kBlockBytes * PCM16Blocks::kBlockBytes);
        output += blocks.flush();
        EXPECT_EQ(output, input) << sizes.size();
        EXPECT_TRUE(blocks.flush().isEmpty());
    }
}
