/// \file
/// vexilo-video-probe: a composed picture on disk, a frame passed from one probe process to another, and
/// the exit codes of failures and bad usage.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <fstream>
#include <nlohmann/json.hpp>

#include "TemporaryFolder.h"

namespace {

// One probe run: its exit code and the full standard output and error text, which the assertions
// print when a run fails.
struct ProbeRun {
    int exitCode = -1;
    std::string output;
    std::string errors;  ///< shown when a run fails: a sanitizer's report is written there
};

// Runs the binary named by the build macro VEXILO_VIDEO_PROBE with the given arguments and waits
// up to 30 seconds. Output is read only after that wait, so the result holds all the text the
// process wrote.
ProbeRun runProbe(const QStringList& arguments) {
    QProcess probe;
    probe.start(VEXILO_VIDEO_PROBE, arguments);
    probe.waitForFinished(30000);
    return {probe.exitCode(), probe.readAllStandardOutput().toStdString(),
            probe.readAllStandardError().toStdString()};
}

// Parses the last non-empty output line as JSON. end is the last non-newline character and start
// is the newline before it, or the whole output when there is one line. Trailing newlines taken
// into the substring are whitespace to the parser. For output a, newline, {"x":1}, newline, end
// points at the brace and start at the first newline, so the result is {"x":1}.
nlohmann::json lastLine(const ProbeRun& run) {
    const auto end = run.output.find_last_not_of('\n');
    const auto start = run.output.find_last_of('\n', end);
    return nlohmann::json::parse(run.output.substr(start == std::string::npos ? 0 : start + 1, end + 1));
}

class VideoProbeTest : public ::testing::Test {
  protected:
    // Paths inside the test's temporary folder, as QString for the probe's arguments.
    QString file(const std::string& name) const { return QString::fromStdString(folder.file(name)); }

    vexilo::testing::TemporaryFolder folder;
};

TEST_F(VideoProbeTest, ComposesAnImageAndASceneIntoALetterboxedPicture) {
    // A single-colour 640x480 input. Scaled to the 720 rows of the default 1280x720 output it
    // becomes 960 wide, which leaves 160 black columns on each side.
    QImage input(640, 480, QImage::Format_RGB32);
    input.fill(QColor(200, 40, 10));
    ASSERT_TRUE(input.save(file("in.png")));
    std::ofstream(folder.file("scene.json"))
        << R"({"blocks":[{"label":"对方（Remote）","original":"Hello there","translation":"你好"}],)"
           R"("bottom":0.9611111283302307,"font_size":16.0,"left":0.38749998807907104,"max_lines":64,)"
           R"("rgba":[1.0,1.0,1.0,1.0],"right":0.612500011920929,"top":0.05000000074505806})";
    // The composition must come out the same with and without --rgb24.
    for (const QStringList& extra : {QStringList{}, QStringList{"--rgb24"}}) {
        const ProbeRun run = runProbe(QStringList{"compose", "--in", file("in.png"), "--scene",
                                                  file("scene.json"), "--out", file("out.png")} +
                                      extra);
        ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
        // The probe's last line reports how many text lines it rendered for the scene's one block.
        EXPECT_EQ(lastLine(run), nlohmann::json::parse(R"({"lastRenderedLineCount":2})"));
        const QImage output(file("out.png"));
        ASSERT_EQ(output.size(), QSize(1280, 720));
        // Column 100 lies in the left bar, and the centre column at row 100 must keep the input
        // colour.
        EXPECT_EQ(output.pixelColor(100, 360), QColor(0, 0, 0));
        EXPECT_EQ(output.pixelColor(640, 100), QColor(200, 40, 10));
    }
    // --size overrides the default output size.
    const ProbeRun small = runProbe({"compose", "--in", file("in.png"), "--scene", file("scene.json"),
                                     "--out", file("small.png"), "--size", "320x180"});
    ASSERT_EQ(small.exitCode, 0) << small.output << small.errors;
    EXPECT_EQ(QImage(file("small.png")).size(), QSize(320, 180));

    // A scene holding only an empty block list is a failure (exit 1, with an error object), not a
    // usage error.
    std::ofstream(folder.file("bad.json")) << R"({"blocks":[]})";
    const ProbeRun badScene =
        runProbe({"compose", "--in", file("in.png"), "--scene", file("bad.json"), "--out", file("x.png")});
    EXPECT_EQ(badScene.exitCode, 1);
    EXPECT_TRUE(lastLine(badScene).contains("error"));
    // A zero width is reported as invalidGeometry with exit 1, not as bad usage.
    const ProbeRun zeroSize = runProbe({"compose", "--in", file("in.png"), "--scene", file("scene.json"),
                                        "--out", file("x.png"), "--size", "0x720"});
    EXPECT_EQ(zeroSize.exitCode, 1);
    EXPECT_EQ(lastLine(zeroSize), nlohmann::json::parse(R"({"error":"invalidGeometry"})"));
}

TEST_F(VideoProbeTest, AFramePublishedByOneProcessIsReadByAnother) {
    // Publishes a solid BGRA frame twice into a file-backed channel. A separate reader process
    // must then see that colour at the first and last pixel.
    const ProbeRun published = runProbe({"channel-publish", "--file", file("camera.frame"), "--bgra",
                                         "1,2,3,255", "--stride", "5200", "--count", "2", "--interval", "1"});
    ASSERT_EQ(published.exitCode, 0) << published.output << published.errors;
    EXPECT_EQ(lastLine(published), nlohmann::json::parse(R"({"published":true,"droppedWrites":0})"));
    const ProbeRun read =
        runProbe({"channel-read", "--file", file("camera.frame"), "--max-age", "60000000000"});
    ASSERT_EQ(read.exitCode, 0) << read.output << read.errors;
    EXPECT_EQ(lastLine(read),
              nlohmann::json::parse(R"({"frame":true,"first":[1,2,3,255],"last":[1,2,3,255]})"));
    // With a maximum age of zero the same frame counts as stale, so no frame is returned.
    const ProbeRun stale = runProbe({"channel-read", "--file", file("camera.frame"), "--max-age", "0"});
    EXPECT_EQ(lastLine(stale), nlohmann::json::parse(R"({"frame":false})"));

    // Opening a channel file that does not exist fails with exit 1, and the error text carries the
    // errno.
    const ProbeRun missing = runProbe({"channel-read", "--file", file("missing.frame")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(lastLine(missing),
              nlohmann::json::parse(R"({"error":"Camera frame channel open failed (errno 2)."})"));
    // A publish with --stride 100 is rejected as an invalid or incompatible channel.
    const ProbeRun shortRows =
        runProbe({"channel-publish", "--file", file("camera.frame"), "--stride", "100"});
    EXPECT_EQ(shortRows.exitCode, 1);
    EXPECT_EQ(lastLine(shortRows),
              nlohmann::json::parse(R"({"error":"Invalid or incompatible camera frame channel."})"));
}

TEST_F(VideoProbeTest, BadUsageExitsWithTwo) {
    // Each case is bad usage and must exit with 2, kept apart from the 1 of failures. The cases
    // are: no command, an unknown command, compose without --out, a size not in WxH form, a
    // three-component colour, a negative age and a zero duration.
    const QStringList cases[] = {
        {},
        {"unknown"},
        {"compose", "--in", "a.png", "--scene", "s.json"},
        {"compose", "--in", "a.png", "--scene", "s.json", "--out", "o.png", "--size", "12"},
        {"channel-publish", "--file", "f", "--bgra", "1,2,3"},
        {"channel-read", "--file", "f", "--max-age", "-1"},
        {"camera", "--seconds", "0"},
    };
    for (const QStringList& arguments : cases) {
        // The joined arguments identify the case that failed.
        EXPECT_EQ(runProbe(arguments).exitCode, 2) << arguments.join(' ').toStdString();
    }
}

}  // namespace
