#include <gtest/gtest.h>

#include <QProcess>
#include <fstream>

#include "TemporaryFolder.h"
#include "app/shell/update/InstallerCommand.h"
#include "common/Digest.h"

using vexilo::shell::installerCommand;
using vexilo::shell::InstallerTools;
using vexilo::shell::quote;

namespace {

/// Runs `text` with plain /bin/sh; returns the exit status.
int runShell(const QString& text) {
    QProcess shell;
    shell.start("/bin/sh", {"-c", text});
    shell.waitForFinished(30'000);
    return shell.exitStatus() == QProcess::NormalExit ? shell.exitCode() : -1;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The command's tools with cp and dpkg replaced by stubs that record their arguments (and dpkg the
/// package it was given), and root's folder template inside the test's folder.
class StubbedTools {
  public:
    StubbedTools() {
        const auto stub = [&](const char* name, const std::string& body) {
            const auto path = folder_.path() / name;
            std::ofstream(path) << "#!/bin/sh\n" << body;
            std::filesystem::permissions(path, std::filesystem::perms::owner_all);
            return QString::fromStdString(path.string());
        };
        std::filesystem::create_directory(folder_.path() / "root-tmp");
        tools = InstallerTools::system();
        tools.folderTemplate =
            QString::fromStdString((folder_.path() / "root-tmp" / "vx-update.XXXXXX").string());
        tools.cp = stub("cp", "printf '%s' \"$1\" > \"" + record("cp") + "\"\nexec /bin/cp \"$@\"\n");
        tools.dpkg = stub("dpkg", "printf '%s %s' \"$1\" \"$2\" > \"" + record("dpkg") +
                                      "\"\n/bin/cp \"$2\" \"" + record("installed") + "\"\n");
    }

    std::string record(const char* name) const {
        return (folder_.path() / (std::string(name) + ".txt")).string();
    }
    bool rootFolderEmpty() const { return std::filesystem::is_empty(folder_.path() / "root-tmp"); }
    const std::filesystem::path& path() const { return folder_.path(); }

    InstallerTools tools;

  private:
    vexilo::testing::TemporaryFolder folder_;
};

}  // namespace

TEST(InstallerCommand, QuotesOneShellWord) {
    const std::pair<QString, QString> cases[] = {
        {"", "''"},
        {"plain", "'plain'"},
        {"it's", "'it'\\''s'"},
        {"a \"b\" \\c $HOME `x`", "'a \"b\" \\c $HOME `x`'"},
    };
    for (const auto& [text, quoted] : cases) {
        EXPECT_EQ(quote(text), quoted) << text.toStdString();
        QProcess shell;
        shell.start("/bin/sh", {"-c", "printf '%s' " + quote(text)});
        shell.waitForFinished(30'000);
        EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()), text) << "the shell reads back the text";
    }
}

TEST(InstallerCommand, IsTheFivePiecesWithTheSystemTools) {
    EXPECT_EQ(installerCommand("/tmp/Vexilo-update-X/update.deb", "ab12"),
              "set -eu; update_dir=$(/usr/bin/mktemp -d /tmp/vx-update.XXXXXX); trap '/bin/rm -rf "
              "\"$update_dir\"' EXIT; /bin/cp '/tmp/Vexilo-update-X/update.deb' \"$update_dir/update.deb\"; "
              "actual=$(/usr/bin/sha256sum \"$update_dir/update.deb\"); [ \"${actual%% *}\" = 'ab12' ]; "
              "/usr/bin/dpkg -i \"$update_dir/update.deb\"");
}

TEST(InstallerCommand, AStrangePathReachesTheToolsIntactAndTheTrapCleansUp) {
    StubbedTools stubs;
    const auto folder = stubs.path() / "it's a \"folder\" with \\ and $x";
    std::filesystem::create_directory(folder);
    const auto package = folder / "update.deb";
    std::ofstream(package, std::ios::binary) << "package bytes";
    const QString path = QString::fromStdString(package.string());

    ASSERT_EQ(runShell(installerCommand(
                  path, QString::fromStdString(vexilo::common::sha256Hex("package bytes")), stubs.tools)),
              0);
    EXPECT_EQ(readFile(stubs.record("cp")), package.string());
    const std::string dpkg = readFile(stubs.record("dpkg"));
    EXPECT_TRUE(dpkg.starts_with("-i ")) << dpkg;
    EXPECT_TRUE(dpkg.ends_with("/update.deb")) << dpkg;
    EXPECT_EQ(readFile(stubs.record("installed")), "package bytes");
    EXPECT_TRUE(stubs.rootFolderEmpty()) << "the exit trap removes root's folder";
}

TEST(InstallerCommand, AWrongDigestStopsBeforeDpkg) {
    StubbedTools stubs;
    const auto package = stubs.path() / "update.deb";
    std::ofstream(package, std::ios::binary) << "package bytes";
    for (const QString& digest :
         {QString::fromStdString(vexilo::common::sha256Hex("other bytes")),
          QString::fromStdString(vexilo::common::sha256Hex("package bytes")).toUpper(),
          QStringLiteral("x' ]; touch pwned; [ 'x")}) {
        EXPECT_NE(runShell(installerCommand(QString::fromStdString(package.string()), digest, stubs.tools)),
                  0);
        EXPECT_FALSE(std::filesystem::exists(stubs.record("dpkg"))) << digest.toStdString();
        EXPECT_FALSE(std::filesystem::exists("pwned"));
        EXPECT_TRUE(stubs.rootFolderEmpty());
    }
}
