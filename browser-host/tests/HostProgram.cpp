/// \file
/// Host program runs for the program tests.
#include "HostProgram.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "FakeApplication.h"
#include "common/JsonFrame.h"

namespace vexilo::browserhost::testing {

using nlohmann::json;

std::string frameOf(const json& request) {
    return common::frame::frameOf(request.dump());
}

std::unique_ptr<QProcess> startProgram(const char* program, const QStringList& arguments,
                                       const std::string& input) {
    // QProcess needs a core application, so one is made sure of before the process object exists.
    account::testing::ensureCoreApplication();
    auto process = std::make_unique<QProcess>();
    process->start(program, arguments);
    EXPECT_TRUE(process->waitForStarted());
    // All input is written, then standard input is closed, so the program reads end of input right
    // after the last frame.
    process->write(input.data(), static_cast<qint64>(input.size()));
    process->closeWriteChannel();
    return process;
}

HostRun finishProgram(QProcess& process) {
    // A program that has already ended is not waited on. Otherwise the wait lasts up to 60
    // seconds.
    const bool finished = process.state() == QProcess::NotRunning || process.waitForFinished(60'000);
    EXPECT_TRUE(finished) << "the program still runs";
    const QByteArray output = process.readAllStandardOutput();
    const QByteArray error = process.readAllStandardError();
    // A timeout or an abnormal exit, such as a crash, gives status -1. Only a normal exit reports
    // the program's own exit code.
    return {finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            output.toStdString(), error.toStdString()};
}

HostRun runProgram(const char* program, const QStringList& arguments, const std::string& input) {
    return finishProgram(*startProgram(program, arguments, input));
}

HostRun runHost(const QStringList& arguments, const std::string& input) {
    return runProgram(VEXILO_BROWSER_HOST_PROGRAM, arguments, input);
}

std::vector<json> replies(const std::string& output) {
    std::vector<json> frames;
    std::size_t offset = 0;
    // Walks the output frame by frame. A leftover shorter than 4 bytes ends the loop, and the
    // final EXPECT_EQ then fails.
    while (offset + 4 <= output.size()) {
        std::array<char, 4> field{};
        std::memcpy(field.data(), output.data() + offset, 4);
        const std::uint32_t length = common::frame::decodeLength(field);
        // An overlong length fails here. The offset then passes the end, which also ends the loop
        // and fails the final check.
        EXPECT_LE(offset + 4 + length, output.size());
        auto object = common::frame::parseObject(std::string_view(output).substr(offset + 4, length));
        EXPECT_TRUE(object);
        // A body that does not parse still adds a null entry, so each reply keeps its place in
        // order.
        frames.push_back(object.value_or(json()));
        offset += 4 + length;
    }
    EXPECT_EQ(offset, output.size());
    return frames;
}

json replyTo(const json& request) {
    const HostRun run = runHost({kExtensionOrigin}, frameOf(request));
    EXPECT_EQ(run.status, 0) << run.error;
    const auto frames = replies(run.output);
    EXPECT_EQ(frames.size(), 1U);
    // When no frame arrived, the count expectation has already failed, and a null json is
    // returned.
    return frames.empty() ? json() : frames.front();
}

}  // namespace vexilo::browserhost::testing
