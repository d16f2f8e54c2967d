/*
 * Checks MachineIdFile against candidate files in a temporary folder: it reads them in the given
 * order and yields the first non-empty one, or nullopt when none qualifies.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "TemporaryFolder.h"
#include "vexilo/platform/MachineIdSource.h"

using vexilo::platform::MachineIdFile;

TEST(MachineIdFile, TakesTheFirstNonEmptyCandidate) {
    vexilo::testing::TemporaryFolder folder;
    const auto empty = folder.path() / "empty";
    const auto second = folder.path() / "second";
    // A lone newline counts as empty, so the lookup must skip this file and reach the next
    // candidate.
    std::ofstream(empty) << "\n";
    std::ofstream(second) << "0123456789abcdef0123456789abcdef\n";

    EXPECT_EQ(MachineIdFile({folder.path() / "missing", empty, second}).machineId(),
              "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(MachineIdFile({folder.path() / "missing", empty}).machineId(), std::nullopt);
}
