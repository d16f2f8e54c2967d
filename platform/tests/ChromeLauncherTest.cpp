/// \file
/// The Chrome finder and launcher over a PATH of stub programs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "TemporaryFolder.h"
#include "WaitUntil.h"
#include "vexilo/platform/ChromeLauncher.h"

namespace vexilo::platform {
namespace {

using testing::ScopedEnvironment;
using testing::TemporaryFolder;

/// An executable script `name` in `folder` running `body`.
void writeStub(const std::filesystem::path& folder, const std::string& name, const std::string& body) {
    // The temporary stream closes the file before chmod makes it executable.
    std::ofstream(folder / name) << body;
    ::chmod((folder / name).c_str(), 0755);
}

TEST(ChromeLauncher, FindsTheFirstChromeOnPathInOrder) {
    TemporaryFolder first;
    TemporaryFolder second;
    // PATH holds only the two temporary folders, so no Chrome installed on the machine can be
    // found.
    ScopedEnvironment path("PATH", first.path().string() + ":" + second.path().string());
    EXPECT_FALSE(findChrome());

    writeStub(second.path(), "chromium", "#!/bin/sh\n");
    EXPECT_EQ(findChrome(), QString::fromStdString(second.file("chromium")));
    // A program that is not executable is not a Chrome.
    std::ofstream(first.path() / "google-chrome-stable") << "#!/bin/sh\n";
    // google-chrome is preferred over chromium, and the non-executable file in the first folder is
    // passed over.
    writeStub(second.path(), "google-chrome", "#!/bin/sh\n");
    EXPECT_EQ(findChrome(), QString::fromStdString(second.file("google-chrome")));
    // google-chrome-stable is found in the second folder, although the first folder holds a file
    // of that name.
    writeStub(second.path(), "google-chrome-stable", "#!/bin/sh\n");
    EXPECT_EQ(findChrome(), QString::fromStdString(second.file("google-chrome-stable")));
}

TEST(ChromeLauncher, StartsChromeWithTheAddressOrSaysWhyNot) {
    TemporaryFolder bin;
    ScopedEnvironment path("PATH", bin.path().string());
    // PATH holds only an empty folder, so the failure is marked as not found.
    const auto missing = openInChrome("chrome://extensions/");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().notFound);

    const std::string record = bin.file("arguments");
    // The stub writes each argument followed by | to a part file and then renames it, so the
    // record appears only once complete.
    writeStub(bin.path(), "chromium",
              "#!/bin/sh\nprintf '%s|' \"$@\" > " + record + ".part && /bin/mv " + record + ".part " +
                  record + "\n");
    ASSERT_TRUE(openInChrome("https://web.whatsapp.com/"));
    // The launch does not wait for the program, so the test polls for the record; the read below
    // checks what the wait found.
    static_cast<void>(vexilo::testing::waitUntil([&] { return std::filesystem::exists(record); },
                                                 std::chrono::seconds(10), vexilo::testing::kNoPump));
    std::ifstream input(record);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(input), {}), "https://web.whatsapp.com/|");

    // A script whose interpreter does not exist is found but fails to start, which is reported
    // with text rather than as not found.
    writeStub(bin.path(), "chromium", "#!/nonexistent/interpreter\n");
    const auto failed = openInChrome("chrome://extensions/");
    ASSERT_FALSE(failed);
    EXPECT_FALSE(failed.error().notFound);
    EXPECT_FALSE(failed.error().text.isEmpty());
}

}  // namespace
}  // namespace vexilo::platform
