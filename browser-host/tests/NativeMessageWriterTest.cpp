/// \file
/// Tests of the reply writer's output limit, on a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "browser-host/NativeMessageFraming.h"
#include "browser-host/NativeMessageWriter.h"
#include "common/JsonFrame.h"

namespace vexilo::browserhost {
namespace {

/// Everything `send` wrote for `reply`.
std::string written(const nlohmann::json& reply) {
    // The drain thread reads while send writes, so a reply larger than the pipe's buffer cannot
    // leave send blocked on a full pipe.
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    std::string output;
    std::thread drain([&] {
        char buffer[65536];
        ssize_t count = 0;
        while ((count = ::read(ends[0], buffer, sizeof(buffer))) > 0) {
            output.append(buffer, static_cast<std::size_t>(count));
        }
    });
    // Closing the write end after send makes read return 0, which ends the drain loop, and the
    // join must come before output is returned.
    NativeMessageWriter(ends[1]).send(reply);
    ::close(ends[1]);
    drain.join();
    ::close(ends[0]);
    return output;
}

/// A reply whose body is exactly `bytes` long.
nlohmann::json replyOfSize(std::size_t bytes) {
    nlohmann::json reply{{"requestId", "r1"}, {"ok", true}, {"text", ""}};
    // Measures the reply with an empty text and pads the text by the difference; each 'x' adds
    // exactly one dumped byte, so a 40-byte base and bytes = 100 gives 60 x's. bytes must not be
    // below the base size.
    reply["text"] = std::string(bytes - reply.dump().size(), 'x');
    return reply;
}

TEST(NativeMessageWriterTest, WritesRepliesBelowTheLimitWhole) {
    const auto reply = replyOfSize(NativeMessageFraming::kMaximumOutputBytes - 1);
    EXPECT_EQ(written(reply), common::frame::frameOf(reply.dump()));
}

// A reply of exactly the limit is already too large, and the failure reply keeps its requestId.
TEST(NativeMessageWriterTest, ReplacesATooLargeReplyWithAFailureReply) {
    const nlohmann::json failure{{"requestId", "r1"}, {"ok", false}, {"error", "浏览器结果超过大小限制。"}};
    EXPECT_EQ(written(replyOfSize(NativeMessageFraming::kMaximumOutputBytes)),
              common::frame::frameOf(failure.dump()));
}

TEST(NativeMessageWriterTest, DropsAReplyThatCannotBeWritten) {
    // The lone 0xFF byte is not valid UTF-8, so the dump fails and nothing at all reaches the
    // pipe.
    EXPECT_EQ(written({{"requestId", "r1"}, {"text", std::string("\xff")}}), "");
}

}  // namespace
}  // namespace vexilo::browserhost
