#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <new>
#include <string>

#include "common/Graphemes.h"

using vexilo::common::findGrapheme;
using vexilo::common::graphemeCountAtMost;
using vexilo::common::graphemePrefix;
using vexilo::common::graphemeSuffix;

namespace {

// Two-code-point clusters and a family emoji of seven code points joined by zero-width joiners.
const std::string kAccented = "e\xCC\x81";  // e + combining acute
const std::string kFamily = "👩‍👩‍👧‍👦";
const std::string kInvalid = "\xFF";  // not UTF-8: a cluster of its own

/// The private writable memory (heap and anonymous mappings) the process holds now, from /proc.
rlim_t dataBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmData:")) {
            return static_cast<rlim_t>(std::stoull(line.substr(7))) * 1024;
        }
    }
    return 0;
}

/// Runs `check` in a child process whose private writable memory may grow by at most `bytes`; true when it
/// passed there. Linux counts heap and anonymous mappings against RLIMIT_DATA.
bool passesWithin(rlim_t bytes, const std::function<bool()>& check) {
    const pid_t child = ::fork();
    if (child == 0) {
        const rlim_t held = dataBytes();
        rlimit limit{};
        ::getrlimit(RLIMIT_DATA, &limit);
        limit.rlim_cur = held + bytes;
        if (held == 0 || ::setrlimit(RLIMIT_DATA, &limit) != 0) {
            ::_exit(2);
        }
        try {
            ::_exit(check() ? 0 : 3);
        } catch (const std::bad_alloc&) {
            ::_exit(1);
        }
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(Graphemes, CountsUserPerceivedCharacters) {
    struct Case {
        std::string text;
        std::size_t clusters;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {kAccented + kAccented, 2},
        {kFamily + "a", 2},
        {"🇨🇳🇫🇷", 2},  // regional indicators pair up
        {"a" + kInvalid + kInvalid, 3},
        {"中文\r\n", 3},  // CR LF is one cluster
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(graphemeCountAtMost(c.text, c.clusters));
        if (c.clusters > 0) {
            EXPECT_FALSE(graphemeCountAtMost(c.text, c.clusters - 1));
        }
    }
}

TEST(Graphemes, PrefixAndSuffixKeepWholeClusters) {
    const std::string text = "a" + kAccented + kFamily + kInvalid + "b";  // five clusters
    struct Case {
        std::size_t count;
        std::string prefix;
        std::string suffix;
    };
    const Case cases[] = {
        {0, "", ""},
        {1, "a", "b"},
        {2, "a" + kAccented, kInvalid + "b"},
        {3, "a" + kAccented + kFamily, kFamily + kInvalid + "b"},
        {5, text, text},
        {6, text, text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(graphemePrefix(text, c.count), c.prefix);
        EXPECT_EQ(graphemeSuffix(text, c.count), c.suffix);
    }
    EXPECT_EQ(graphemePrefix("", 3), "");
    EXPECT_EQ(graphemeSuffix("", 3), "");
}

TEST(Graphemes, FindsOnlyAWholeCluster) {
    EXPECT_EQ(findGrapheme("ab@c@d", "@"), 2u) << "the first one";
    EXPECT_EQ(findGrapheme(kFamily + "@x", "@"), kFamily.size());
    EXPECT_EQ(findGrapheme("a@\xCC\x81", "@"), std::string_view::npos)
        << "an accented @ is another character";
    EXPECT_EQ(findGrapheme("abc", "@"), std::string_view::npos);
    EXPECT_EQ(findGrapheme("", "@"), std::string_view::npos);
}

TEST(Graphemes, TwelveMegabytesAreWalkedInAFewMegabytesOfMemory) {
    // Holding one view per cluster would take 16 bytes for each of these twelve million clusters.
    const std::string text(12'000'000, 'a');
    EXPECT_FALSE(graphemeCountAtMost("ab", 1)) << "loads the break rules before the limit is set";
    constexpr rlim_t kBound = 16 * 1024 * 1024;
    EXPECT_TRUE(passesWithin(kBound, [&] { return !graphemeCountAtMost(text, 24'000); })) << "a limit check";
    EXPECT_TRUE(passesWithin(kBound, [&] {
        return graphemePrefix(text, 60).size() == 60 && graphemeSuffix(text, 4).size() == 4 &&
               findGrapheme(text, "@") == std::string_view::npos;
    })) << "a prefix, a suffix and a search through the whole text";
}
