/*
 * Tests installerCommand's shell text by running it under /bin/sh with stubbed tools in a
 * temporary folder. StubbedTools writes cp and apt-get stubs that record their arguments in .txt
 * files, a plan file that the simulated apt-get prints, and a root-tmp folder that mktemp's
 * template points into. The tests check single-word quoting, the exact text with the system tools,
 * the digest check that runs before apt-get, the simulation's removal rule, the passing on of
 * apt-get's exit status, and that the EXIT trap always leaves root-tmp empty.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <fstream>
#include <vector>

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
    // A shell that crashed yields -1, which no test expects.
    return shell.exitStatus() == QProcess::NormalExit ? shell.exitCode() : -1;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> readLines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

/// What the stubbed apt-get does: the plan its simulation prints and the status it ends with, and the status
/// of the installation itself.
struct AptBehaviour {
    // The default plan installs and configures only vexilo and has no Remv line, so the command
    // goes on to install.
    std::string plan =
        "Inst vexilo [1.0-1] (1.1-1 local-deb [amd64])\nConf vexilo (1.1-1 local-deb [amd64])\n";
    int planStatus = 0;
    int installStatus = 0;
};

/// The command's tools with cp and apt-get replaced by stubs that record their arguments (apt-get also its
/// debconf front end, and the package it was given, for its simulation and its installation apart), and
/// root's folder template inside the test's folder.
class StubbedTools {
  public:
    explicit StubbedTools(const AptBehaviour& apt = {}) {
        // Writes a #!/bin/sh script with owner read, write and execute permissions and returns its
        // path for the tools.
        const auto stub = [&](const char* name, const std::string& body) {
            const auto path = folder_.path() / name;
            std::ofstream(path) << "#!/bin/sh\n" << body;
            std::filesystem::permissions(path, std::filesystem::perms::owner_all);
            return QString::fromStdString(path.string());
        };
        // This file is record("plan"), because record appends ".txt".
        std::ofstream(folder_.path() / "plan.txt") << apt.plan;
        std::filesystem::create_directory(folder_.path() / "root-tmp");
        tools = InstallerTools::system();
        // Points mktemp into root-tmp, so that rootFolderEmpty shows whether the trap removed the
        // copy.
        tools.folderTemplate = QString::fromStdString(rootFolder().string() + "/vx-update.XXXXXX");
        // Records the source path (its first argument) with no newline, then runs the real cp.
        tools.cp = stub("cp", "printf '%s' \"$1\" > \"" + record("cp") + "\"\nexec /bin/cp \"$@\"\n");
        // When $2 is -s (as in "install -s …"), the stub records its arguments, prints the plan
        // and exits with planStatus. Otherwise it records DEBIAN_FRONTEND and its arguments one
        // per line, copies its last argument (the package) to installed.txt and exits with
        // installStatus.
        tools.aptGet = stub("apt-get",
                            "if [ \"$2\" = -s ]; then\n"
                            "  printf '%s\\n' \"$@\" > \"" +
                                record("apt-get-simulation") +
                                "\"\n"
                                "  cat \"" +
                                record("plan") +
                                "\"\n"
                                "  exit " +
                                std::to_string(apt.planStatus) +
                                "\n"
                                "fi\n"
                                "printf '%s\\n' \"DEBIAN_FRONTEND=${DEBIAN_FRONTEND-}\" \"$@\" > \"" +
                                record("apt-get") +
                                "\"\n"
                                "for last; do :; done\n/bin/cp \"$last\" \"" +
                                record("installed") +
                                "\"\n"
                                "exit " +
                                std::to_string(apt.installStatus) + "\n");
    }

    std::string record(const char* name) const {
        return (folder_.path() / (std::string(name) + ".txt")).string();
    }
    std::filesystem::path rootFolder() const { return folder_.path() / "root-tmp"; }
    bool rootFolderEmpty() const { return std::filesystem::is_empty(rootFolder()); }
    const std::filesystem::path& path() const { return folder_.path(); }

    /// The command for a package of known bytes in the test's folder, with its right digest.
    QString commandForAPackage() const {
        const auto package = folder_.path() / "update.deb";
        // These bytes match the digest passed below, so the digest check passes.
        std::ofstream(package, std::ios::binary) << "package bytes";
        return installerCommand(QString::fromStdString(package.string()),
                                QString::fromStdString(vexilo::common::sha256Hex("package bytes")), tools);
    }

    InstallerTools tools;

  private:
    vexilo::testing::TemporaryFolder folder_;
};

}  // namespace

TEST(InstallerCommand, QuotesOneShellWord) {
    // Wraps the text in single quotes and writes each embedded quote as '\''; the shell must print
    // back exactly the original text.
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

TEST(InstallerCommand, IsItsPiecesWithTheSystemTools) {
    const std::string aptOptions =
        " --no-install-recommends -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold "
        "\"$update_dir/update.deb\"";
    // set -eu makes every failing step end the script. The trap removes root's copy on any exit,
    // and ${actual%% *} keeps sha256sum's hex up to the first space. awk refuses any Remv line
    // except vexilo-dbgsym (optionally with an :arch suffix) and the script then exits 100.
    EXPECT_EQ(
        installerCommand("/tmp/Vexilo-update-X/update.deb", "ab12").toStdString(),
        "set -eu; update_dir=$(/usr/bin/mktemp -d /tmp/vx-update.XXXXXX); trap '/bin/rm -rf "
        "\"$update_dir\"' EXIT; /bin/cp '/tmp/Vexilo-update-X/update.deb' \"$update_dir/update.deb\"; "
        "actual=$(/usr/bin/sha256sum \"$update_dir/update.deb\"); [ \"${actual%% *}\" = 'ab12' ]; "
        "DEBIAN_FRONTEND=noninteractive /usr/bin/apt-get install -s" +
            aptOptions +
            " > \"$update_dir/plan\"; /usr/bin/awk '$1 == \"Remv\" && $2 !~ /^vexilo-dbgsym(:|$)/ { print "
            "\"apt would remove \" $2 > \"/dev/stderr\"; refused = 1 } END { exit refused }' "
            "\"$update_dir/plan\" || exit 100; DEBIAN_FRONTEND=noninteractive /usr/bin/apt-get install -y" +
            aptOptions);
}

TEST(InstallerCommand, AStrangePathReachesTheToolsIntactAndTheTrapCleansUp) {
    StubbedTools stubs;
    // The folder name holds a single quote, double quotes, a backslash and $x, all of which must
    // reach cp unchanged.
    const auto folder = stubs.path() / "it's a \"folder\" with \\ and $x";
    std::filesystem::create_directory(folder);
    const auto package = folder / "update.deb";
    std::ofstream(package, std::ios::binary) << "package bytes";
    const QString path = QString::fromStdString(package.string());

    ASSERT_EQ(runShell(installerCommand(
                  path, QString::fromStdString(vexilo::common::sha256Hex("package bytes")), stubs.tools)),
              0);
    EXPECT_EQ(readFile(stubs.record("cp")), package.string());
    const auto apt = readLines(stubs.record("apt-get"));
    // Nine lines: the DEBIAN_FRONTEND line plus the eight arguments "install -y
    // --no-install-recommends -o … -o … path".
    ASSERT_EQ(apt.size(), 9u);
    EXPECT_EQ(std::vector(apt.begin(), apt.end() - 1),
              (std::vector<std::string>{"DEBIAN_FRONTEND=noninteractive", "install", "-y",
                                        "--no-install-recommends", "-o", "Dpkg::Options::=--force-confdef",
                                        "-o", "Dpkg::Options::=--force-confold"}));
    const std::string copy = apt.back();
    EXPECT_TRUE(copy.starts_with('/')) << "apt takes only a path as a file: " << copy;
    EXPECT_TRUE(copy.starts_with(stubs.rootFolder().string() + "/vx-update.")) << copy;
    EXPECT_TRUE(copy.ends_with("/update.deb")) << copy;
    EXPECT_EQ(readFile(stubs.record("installed")), "package bytes");
    // The simulation record has no DEBIAN_FRONTEND line and has -s where -y was. After the first
    // line is erased, index 1 holds -y.
    auto simulated = apt;
    simulated.erase(simulated.begin());
    simulated[1] = "-s";
    EXPECT_EQ(readLines(stubs.record("apt-get-simulation")), simulated)
        << "the simulation is asked about the same installation";
    EXPECT_TRUE(stubs.rootFolderEmpty()) << "the exit trap removes root's folder";
}

TEST(InstallerCommand, AptsExitStatusIsTheCommandsAndTheTrapCleansUpAfterIt) {
    // 100 is apt-get's status when it could not install; the caller tells only pkexec's 126 apart.
    for (const int status : {0, 1, 100}) {
        StubbedTools stubs(AptBehaviour{.installStatus = status});
        // apt-get's status is passed through as the script's, and the trap still cleans up.
        EXPECT_EQ(runShell(stubs.commandForAPackage()), status);
        EXPECT_TRUE(stubs.rootFolderEmpty()) << status;
    }
}

TEST(InstallerCommand, AWrongDigestStopsBeforeApt) {
    StubbedTools stubs;
    const auto package = stubs.path() / "update.deb";
    std::ofstream(package, std::ios::binary) << "package bytes";
    // A digest of other bytes fails. The true digest in uppercase fails because sha256sum prints
    // lowercase. A digest holding shell syntax stays one quoted word, so nothing in it runs.
    for (const QString& digest :
         {QString::fromStdString(vexilo::common::sha256Hex("other bytes")),
          QString::fromStdString(vexilo::common::sha256Hex("package bytes")).toUpper(),
          QStringLiteral("x' ]; touch pwned; [ 'x")}) {
        EXPECT_NE(runShell(installerCommand(QString::fromStdString(package.string()), digest, stubs.tools)),
                  0);
        EXPECT_FALSE(std::filesystem::exists(stubs.record("apt-get-simulation"))) << digest.toStdString();
        EXPECT_FALSE(std::filesystem::exists(stubs.record("apt-get"))) << digest.toStdString();
        // Relative to the working directory: the quoted digest must not create this file.
        EXPECT_FALSE(std::filesystem::exists("pwned"));
        EXPECT_TRUE(stubs.rootFolderEmpty());
    }
}

TEST(InstallerCommand, InstallsOnlyWhereAptWouldRemoveNothingButTheOldDebugPackage) {
    struct PlanCase {
        const char* plan;
        bool installs;
    };
    // The regex ^vexilo-dbgsym(:|$) allows the name alone or with an architecture suffix, so
    // vexilo-dbgsym-extra is refused. Any other Remv also refuses the install.
    const PlanCase cases[] = {
        {"Inst vexilo [1.0-1] (1.1-1 local-deb [amd64])\nInst libnew1 (2.0 Debian:12/stable [amd64])\n",
         true},
        {"Remv vexilo-dbgsym [1.0-1]\nInst vexilo [1.0-1] (1.1-1 local-deb [amd64])\n", true},
        {"Remv vexilo-dbgsym:amd64 [1.0-1]\nInst vexilo:amd64 [1.0-1] (1.1-1 local-deb [amd64])\n", true},
        {"Inst vexilo-dbgsym [1.0-1] (1.1-1 Vexilo:stable [amd64])\nInst vexilo [1.0-1] (1.1-1 local-deb)\n",
         true},
        {"Remv blocker [1.0]\nInst vexilo [1.0-1] (1.1-1 local-deb [amd64])\n", false},
        {"Remv vexilo-dbgsym [1.0-1]\nRemv blocker:i386 [1.0]\nInst vexilo [1.0-1] (1.1-1 local-deb)\n",
         false},
        {"Remv vexilo-dbgsym-extra [1.0]\nInst vexilo [1.0-1] (1.1-1 local-deb [amd64])\n", false},
    };
    for (const auto& [plan, installs] : cases) {
        SCOPED_TRACE(plan);
        StubbedTools stubs(AptBehaviour{.plan = plan});
        QProcess shell;
        shell.start("/bin/sh", {"-c", stubs.commandForAPackage()});
        ASSERT_TRUE(shell.waitForFinished(30'000));
        // 100 is apt's own status for an installation it cannot make: the user sees the installer failure.
        EXPECT_EQ(shell.exitCode(), installs ? 0 : 100);
        EXPECT_EQ(std::filesystem::exists(stubs.record("installed")), installs);
        const QString errors = QString::fromUtf8(shell.readAllStandardError());
        // awk names each refused package on stderr.
        EXPECT_EQ(errors.contains("apt would remove blocker"),
                  std::string_view(plan).find("blocker") != std::string_view::npos)
            << errors.toStdString();
        EXPECT_TRUE(stubs.rootFolderEmpty());
    }
}

TEST(InstallerCommand, AnInstallationAptCannotPlanEndsWithAptsStatus) {
    // With set -e, a failed simulation ends the script with apt-get's 100 before the real install
    // runs.
    StubbedTools stubs(AptBehaviour{.plan = "", .planStatus = 100});
    EXPECT_EQ(runShell(stubs.commandForAPackage()), 100);
    EXPECT_FALSE(std::filesystem::exists(stubs.record("apt-get")));
    EXPECT_TRUE(stubs.rootFolderEmpty());
}
