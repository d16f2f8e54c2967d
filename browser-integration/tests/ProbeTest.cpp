/// \file
/// The probe program answers each command with one JSON line.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

#include "ExtensionTrees.h"

namespace vexilo::browserintegration {
namespace {

using nlohmann::json;
using testing::IntegrationTree;

/// The probe's output for `arguments` (already quoted for the shell).
json probe(const IntegrationTree& tree, const std::string& arguments) {
    // Runs the probe against this tree's own prefix. `arguments` is appended as is, so callers
    // quote it for the shell themselves.
    const std::string command = std::string(VEXILO_BROWSER_INTEGRATION_PROBE) + " --prefix '" +
                                tree.prefix().string() + "' " + arguments;
    // pclose is the deleter, so the probe is waited for when `output` goes out of scope, after all
    // of its output has been read.
    const std::unique_ptr<FILE, int (*)(FILE*)> output(::popen(command.c_str(), "r"), ::pclose);
    std::string text;
    std::array<char, 4096> buffer{};
    while (const auto count = std::fread(buffer.data(), 1, buffer.size(), output.get())) {
        text.append(buffer.data(), count);
    }
    // The only newline must be the final character of the output.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;  // one line
    return json::parse(text);
}

TEST(Probe, AnswersEachCommandWithOneJsonLine) {
    IntegrationTree tree;
    // A fresh tree has no profile entries yet, so refresh reports the extension as not installed
    // until install runs.
    const auto refreshed = probe(tree, "refresh");
    EXPECT_FALSE(refreshed["installed"]);
    EXPECT_EQ(refreshed["extensionStatus"], "Chrome 插件：尚未检测到安装记录");
    const auto installed = probe(tree, "install");
    EXPECT_TRUE(installed["returned"]);
    EXPECT_TRUE(installed["installed"]);
    EXPECT_EQ(probe(tree, "set nativeLanguage '\"ja\"'")["settings"]["nativeLanguage"], "ja");
    EXPECT_EQ(probe(tree, "loaded"), json::array());
    EXPECT_EQ(probe(tree, "snapshot '" + tree.paths().sourceExtension().string() + "'").size(), 4U);
    EXPECT_EQ(probe(tree, "safe '" + tree.prefix().string() + "'")["safe"], false);
    // A two-part version is padded with zeros to four parts: "1.2" becomes [1, 2, 0, 0].
    EXPECT_EQ(probe(tree, "version '{\"version\":\"1.2\"}'")["version"], json({1, 2, 0, 0}));
    // A missing path is still answered with one JSON line, which carries an "error" member.
    EXPECT_TRUE(probe(tree, "snapshot /nonexistent").contains("error"));
}

}  // namespace
}  // namespace vexilo::browserintegration
