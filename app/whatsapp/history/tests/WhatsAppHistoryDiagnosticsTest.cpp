#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "SidebarWorld.h"

using namespace vexilo::whatsapp;
using namespace vexilo::whatsapp::testing;

namespace {

nlohmann::json readJson(const std::filesystem::path& file) {
    std::ifstream in(file);
    return nlohmann::json::parse(in);
}

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(HistorySidebarDiagnostics, WritesTheTwentyNineMembersSortedBesideTheStatusFile) {
    SidebarWorld world;
    const auto status = world.history.folder.path() / "ui.json";
    world.desktop.statusFile = status;
    world.access.diagnostics();
    const auto file = world.history.folder.path() / "ui.json.sidebar.json";
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(status)) << "the overlay's own file is not the sidebar's";
    const auto bytes = contents(file);
    EXPECT_EQ(bytes.find('\n'), std::string::npos) << "compact";
    const auto state = nlohmann::json::parse(bytes);
    EXPECT_EQ(state.size(), 29U);
    const std::vector<std::string> keys{"activeRequests",    "ambiguous",
                                        "anchorErrorPixels", "appliedAnchorRevision",
                                        "automatic",         "cached",
                                        "enabled",           "followScroll",
                                        "followTimerActive", "headerCandidateCount",
                                        "headerPresent",     "manual",
                                        "matched",           "messages",
                                        "nativeAnchorY",     "ownerFrame",
                                        "ownerWindowID",     "panelFrame",
                                        "panelWindowID",     "readSucceeded",
                                        "recognizedVoice",   "scrollMatched",
                                        "scrollMonitoring",  "scrollRevision",
                                        "sessions",          "visibilityReason",
                                        "visible",           "visibleNativeRows",
                                        "voiceJobs"};
    std::vector<std::string> written;
    for (const auto& [key, value] : state.items())
        written.push_back(key);
    EXPECT_EQ(written, keys);
    // Without a panel.
    EXPECT_EQ(state["visible"], false);
    EXPECT_EQ(state["panelWindowID"], 0);
    EXPECT_EQ(state["panelFrame"], "");
    EXPECT_EQ(state["ownerFrame"], "");
    EXPECT_EQ(state["ownerWindowID"], 0);
    EXPECT_EQ(state["visibilityReason"], "not_read");
    EXPECT_EQ(state["scrollMatched"], false);
    EXPECT_TRUE(state["nativeAnchorY"].is_number_integer());
    EXPECT_EQ(state["nativeAnchorY"], 0);
    EXPECT_EQ(state["headerCandidateCount"], 0);
    EXPECT_EQ(state["enabled"], true);
    EXPECT_EQ(state["followScroll"], true);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
}

TEST(HistorySidebarDiagnostics, FollowsThePanelAndTheAnchor) {
    SidebarWorld world;
    world.desktop.statusFile = world.history.folder.path() / "ui.json";
    auto withCandidates = context("Anna");
    withCandidates.headerCandidates = {"Anna", "Anna B"};
    world.tick(withCandidates);
    const auto state = readJson(world.history.folder.path() / "ui.json.sidebar.json");
    EXPECT_EQ(state["visible"], true);
    EXPECT_EQ(state["visibilityReason"], "exposed");
    EXPECT_EQ(state["panelFrame"], "{{1102, 280}, {350, 700}}") << "bottom-left form";
    EXPECT_EQ(state["ownerFrame"], "{{100, 100}, {1000, 700}}") << "the window list's form";
    EXPECT_EQ(state["ownerWindowID"], 77);
    EXPECT_EQ(state["followTimerActive"], true);
    EXPECT_EQ(state["headerPresent"], true);
    EXPECT_EQ(state["headerCandidateCount"], 2);

    world.access.setSelected(
        WhatsAppHistorySession{.rowID = 1, .jid = "anna@s.whatsapp.net", .name = "Anna"});
    world.access.setMessages({textMessage(1, "M1", "hello")});
    world.access.applyViewport(
        WhatsAppHistoryViewport{{100, 160, 700, 560},
                                {{.identifier = "M1", .label = "", .frame = {100, 200.5, 700, 40}}}},
        false);
    const auto anchored = readJson(world.history.folder.path() / "ui.json.sidebar.json");
    EXPECT_EQ(anchored["scrollMatched"], true);
    EXPECT_EQ(anchored["nativeAnchorY"], 200.5);
    EXPECT_EQ(anchored["visibleNativeRows"], 1);
    EXPECT_EQ(anchored["matched"], true);
    EXPECT_EQ(anchored["messages"], 1);
}

TEST(HistorySidebarDiagnostics, UnchangedStateIsWrittenOnce) {
    SidebarWorld world;
    world.desktop.statusFile = world.history.folder.path() / "ui.json";
    const auto file = world.history.folder.path() / "ui.json.sidebar.json";
    world.access.diagnostics();
    ASSERT_TRUE(std::filesystem::remove(file));
    world.access.diagnostics();
    EXPECT_FALSE(std::filesystem::exists(file)) << "the same bytes are not written again";
    (void)world.suite.set("historyAutoTranslate", true);
    world.access.diagnostics();
    EXPECT_EQ(readJson(file)["automatic"], true);
}

TEST(HistorySidebarDiagnostics, NoStatusFileOrAMissingFolderWritesNothing) {
    SidebarWorld world;
    world.access.diagnostics();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(world.history.folder.path())) {
        EXPECT_EQ(entry.path().string().find(".sidebar.json"), std::string::npos) << entry.path();
    }
    world.desktop.statusFile = world.history.folder.path() / "missing" / "ui.json";
    world.access.diagnostics();
    EXPECT_FALSE(std::filesystem::exists(world.history.folder.path() / "missing"));
}

}  // namespace
