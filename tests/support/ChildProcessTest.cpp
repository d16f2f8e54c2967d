// The started program's stderr is kept as it comes, so a program that writes more than its pipe holds still
// runs to its end.
#include <gtest/gtest.h>

#include "ChildProcess.h"

namespace vexilo::testing {
namespace {

TEST(ChildProcess, RunsAProgramWhoseErrorOutputOutgrowsItsPipe) {
    const std::string manyErrors = "head -c 300000 /dev/zero | tr '\\0' x >&2";
    for (const std::string& script : {manyErrors + "; echo done", "echo done; exec >&-; " + manyErrors}) {
        SCOPED_TRACE(script);
        const auto run = runToEnd({"/bin/sh", "-c", script});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.lines, std::vector<std::string>{"done"});
        EXPECT_EQ(run.errors, std::string(300000, 'x'));
    }
}

}  // namespace
}  // namespace vexilo::testing
