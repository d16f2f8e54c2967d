/// \file
/// Tests of the bridge server through its real socket: framing limits, modes, single instance, permits,
/// the peer check and the accept loop's resilience.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoro/QCoroTimer>
#include <QProcess>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <vector>

#include "BridgeTestClient.h"
#include "FakeApplication.h"
#include "TemporaryFolder.h"
#include "WaitUntil.h"
#include "account/bridge/PlatformAppBridge.h"

namespace vexilo::account::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

/// Answers {"ok": true, "result": {"echo": request}} ({"size": its body size} for a large request) and
/// counts the requests it saw.
struct EchoApplication {
    // Atomic because the operation runs on the application's thread while the test reads the count
    // from its own thread.
    std::atomic<int> requests{0};
    // Declared after requests, and members are built in declaration order, so the counter the
    // lambda reaches through this already exists.
    FakeApplication application{[this](json request) -> QCoro::Task<json> {
        ++requests;
        const auto size = request.dump().size();
        // A dumped request under 1000 bytes comes back whole. A larger one comes back only as its
        // size, so the first test's maximal request is answered with {"size": kMaximumBodyBytes}
        // and is not echoed.
        json result = size < 1000 ? json{{"echo", std::move(request)}} : json{{"size", size}};
        co_return json{{"ok", true}, {"result", std::move(result)}};
    }};
};

// Reduces a start result to one comparable string: "started" on success, the PlatformError's code
// when that is the cause, and otherwise the error's description.
std::string errorCode(const Expected<void, BridgeStartError>& result) {
    if (result) {
        return "started";
    }
    const auto* platformError = std::get_if<PlatformError>(&result.error().cause);
    return platformError != nullptr ? platformError->code : result.error().description();
}

class PlatformAppBridgeTest : public ::testing::Test {
  protected:
    vexilo::testing::IsolatedHome home;
};

TEST_F(PlatformAppBridgeTest, AnswersAHandMadeFrameWithTheOperationsReply) {
    EchoApplication fake;
    ASSERT_TRUE(fake.application.start());
    const auto reply = roundTrip({{"action", "status"}, {"payload", json::object()}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (json{{"ok", true},
                            {"result", {{"echo", {{"action", "status"}, {"payload", json::object()}}}}}}));

    // The largest allowed body is served too.
    const json large{{"action", std::string(PlatformSocket::kMaximumBodyBytes - 13, 'x')}};
    // {"action":""} is 13 characters of wrapping, so a string of kMaximumBodyBytes - 13 bytes
    // makes the dumped body exactly the maximum.
    ASSERT_EQ(large.dump().size(), PlatformSocket::kMaximumBodyBytes);
    auto socket = connectToBridge();
    sendBytes(socket.get(), common::frame::frameOf(large.dump()));
    EXPECT_EQ(readReply(socket.get()),
              (json{{"ok", true}, {"result", {{"size", PlatformSocket::kMaximumBodyBytes}}}}));
}

TEST_F(PlatformAppBridgeTest, WritesAReplyLargerThanTheSocketBuffer) {
    // Five million bytes, larger than the socket buffer according to the test's name, so the
    // server has to finish the reply over several partial writes.
    const json result{{"text", std::string(5'000'000, 'y')}};
    FakeApplication application([&](json) -> QCoro::Task<json> {
        co_return json{{"ok", true}, {"result", result}};
    });
    ASSERT_TRUE(application.start());
    EXPECT_EQ(roundTrip({{"action", "status"}}), (json{{"ok", true}, {"result", result}}));
}

TEST_F(PlatformAppBridgeTest, ClosesWithoutReplyOnABadFrame) {
    EchoApplication fake;
    ASSERT_TRUE(fake.application.start());
    // 512 arrays nested inside an object: well-formed JSON, but nested deeper than the parser
    // accepts.
    const std::string tooDeep = "{\"a\":" + std::string(512, '[') + std::string(512, ']') + "}";
    // A declared length the server must refuse, a zero length, two bodies that are not objects,
    // cut-off JSON, excess nesting, and a length field that stops after three bytes.
    const std::vector<std::pair<const char*, std::string>> frames{
        {"length 12,000,001", std::string(common::frame::lengthField(12'000'001).data(), 4)},
        {"length 0", std::string(4, '\0')},
        {"array body", common::frame::frameOf("[1]")},
        {"bare string", common::frame::frameOf("\"status\"")},
        {"not JSON", common::frame::frameOf("{\"action\":")},
        {"too deep", common::frame::frameOf(tooDeep)},
        {"three length bytes", std::string("\x05\x00\x00", 3)},
    };
    for (const auto& [name, bytes] : frames) {
        auto socket = connectToBridge();
        sendBytes(socket.get(), bytes);
        ::shutdown(socket.get(), SHUT_WR);
        EXPECT_FALSE(readReply(socket.get())) << name;
    }
    // No bad frame may ever reach the operation.
    EXPECT_EQ(fake.requests, 0);
}

TEST_F(PlatformAppBridgeTest, CreatesAPrivateFolderAndSocket) {
    const auto socketFolder = PlatformSocket::path().parent_path();
    std::filesystem::create_directories(socketFolder);
    ::chmod(socketFolder.c_str(), 0755);
    EchoApplication fake;
    ASSERT_TRUE(fake.application.start());
    struct stat folderInfo {};
    struct stat socketInfo {};
    ASSERT_EQ(::stat(socketFolder.c_str(), &folderInfo), 0);
    ASSERT_EQ(::stat(PlatformSocket::path().c_str(), &socketInfo), 0);
    // 07777 drops the file-type bits and keeps the permission, setuid, setgid and sticky bits.
    EXPECT_EQ(folderInfo.st_mode & 07777, 0700U);
    EXPECT_TRUE(S_ISSOCK(socketInfo.st_mode));
    EXPECT_EQ(socketInfo.st_mode & 07777, 0600U);
}

TEST_F(PlatformAppBridgeTest, ASecondInstanceReportsAnotherAppInstance) {
    EchoApplication first;
    ASSERT_TRUE(first.application.start());
    struct stat before {};
    ASSERT_EQ(::stat(PlatformSocket::path().c_str(), &before), 0);

    EchoApplication second;
    EXPECT_EQ(errorCode(second.application.start()), "another_app_instance");
    EXPECT_TRUE(first.application.start()) << "starting again while serving does nothing";

    struct stat after {};
    ASSERT_EQ(::stat(PlatformSocket::path().c_str(), &after), 0);
    // The same inode shows that the refused second start neither unlinked nor rebound the first
    // server's socket file.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_TRUE(roundTrip({{"action", "status"}}));
    // Only the round trip reached the first server's operation; the refused start and the repeated
    // start served nothing.
    EXPECT_EQ(first.requests, 1);
}

TEST_F(PlatformAppBridgeTest, ALiveServerWithoutTheLockIsFoundByTheProbe) {
    const auto path = PlatformSocket::path();
    std::filesystem::create_directories(path.parent_path());
    sockaddr_un address{};
    ASSERT_TRUE(PlatformSocket::address(path, address));
    // A listener bound at the path by someone other than the bridge. Start has to find it by
    // probing, report another_app_instance, and leave its file in place.
    platform::UniqueDescriptor foreign(::socket(AF_UNIX, SOCK_STREAM, 0));
    ASSERT_EQ(::bind(foreign.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(foreign.get(), 8), 0);

    EchoApplication fake;
    EXPECT_EQ(errorCode(fake.application.start()), "another_app_instance");
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(PlatformAppBridgeTest, ReplacesAStaleSocketFileAndRemovesItAtStop) {
    const auto path = PlatformSocket::path();
    std::filesystem::create_directories(path.parent_path());
    sockaddr_un address{};
    ASSERT_TRUE(PlatformSocket::address(path, address));
    {
        // Leaving the scope closes the bound socket without unlinking it. That leaves a file at
        // the path with no listener, as a crashed server would.
        platform::UniqueDescriptor crashed(::socket(AF_UNIX, SOCK_STREAM, 0));
        ASSERT_EQ(::bind(crashed.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    }
    ASSERT_TRUE(std::filesystem::exists(path));

    EchoApplication fake;
    ASSERT_TRUE(fake.application.start());
    EXPECT_TRUE(roundTrip({{"action", "status"}}));
    fake.application.stop();
    // Stop removes the socket file it created.
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_TRUE(fake.application.start()) << "a stopped server may start again";
    EXPECT_TRUE(roundTrip({{"action", "status"}}));
}

TEST_F(PlatformAppBridgeTest, ANinthClientIsServedOnceAPlaceFrees) {
    std::atomic<int> entered{0};
    std::atomic<bool> released{false};
    FakeApplication application([&](json) -> QCoro::Task<json> {
        ++entered;
        while (!released) {
            co_await QCoro::sleepFor(2ms);
        }
        co_return json{{"ok", true}, {"result", json::object()}};
    });
    ASSERT_TRUE(application.start());

    std::vector<std::future<std::optional<json>>> replies;
    for (int client = 0; client < PlatformAppBridge::kMaximumConnections; ++client) {
        replies.push_back(std::async(std::launch::async, [] { return roundTrip({{"action", "status"}}); }));
    }
    // Waits until every permitted connection is inside the operation, so that each place is held.
    ASSERT_TRUE(vexilo::testing::waitUntil([&] { return entered == PlatformAppBridge::kMaximumConnections; },
                                           10s, vexilo::testing::kNoPump));
    auto ninth = connectToBridge();  // the backlog takes it
    sendBytes(ninth.get(), common::frame::frameOf(R"({"action":"status"})"));
    vexilo::testing::runFor(100ms, vexilo::testing::kNoPump);  // time to take it, were it taken
    EXPECT_EQ(entered, PlatformAppBridge::kMaximumConnections) << "a ninth connection was taken into service";

    // Releasing lets the held operations finish. The freed places then let the backlogged ninth
    // connection be accepted, so entered ends at kMaximumConnections + 1.
    released = true;
    for (auto& reply : replies) {
        EXPECT_TRUE(reply.get());
    }
    EXPECT_TRUE(readReply(ninth.get()));
    EXPECT_EQ(entered, PlatformAppBridge::kMaximumConnections + 1);
}

TEST_F(PlatformAppBridgeTest, ARequestArrivingInPiecesDoesNotHoldUpOtherClients) {
    EchoApplication fake;
    ASSERT_TRUE(fake.application.start());
    const json request{{"action", "status"}, {"payload", {{"text", std::string(300, 'p')}}}};
    const std::string bytes = common::frame::frameOf(request.dump());
    auto slow = connectToBridge();
    // The frame is sent in three pieces: 2 bytes stop inside the length field, the next 100 stop
    // inside the body, and the rest completes it. Other clients are served between the pieces, so
    // one slow connection's reads block no one.
    sendBytes(slow.get(), bytes.substr(0, 2));
    EXPECT_TRUE(roundTrip({{"action", "status"}})) << "served while a length field is half sent";
    sendBytes(slow.get(), bytes.substr(2, 100));
    EXPECT_TRUE(roundTrip({{"action", "status"}})) << "served while a body is half sent";
    sendBytes(slow.get(), bytes.substr(102));
    EXPECT_EQ(readReply(slow.get()), (json{{"ok", true}, {"result", {{"echo", request}}}}));
}

TEST_F(PlatformAppBridgeTest, AClientSilentForTheTimeLimitIsClosedAndFreesItsPlace) {
    EchoApplication fake;
    fake.application.configure([](PlatformAppBridge& bridge) { bridge.setRequestTimeLimit(200ms); });
    ASSERT_TRUE(fake.application.start());
    // Every place is taken by a client that stops part way, in the length field or in the body.
    const std::string request = common::frame::frameOf(R"({"action":"status"})");
    std::vector<platform::UniqueDescriptor> silent;
    for (int client = 0; client < PlatformAppBridge::kMaximumConnections; ++client) {
        silent.push_back(connectToBridge());
        // Even-numbered clients stop after 2 bytes, inside the 4-byte length field; odd-numbered
        // ones stop after 10, which is 6 bytes into the body.
        sendBytes(silent.back().get(), request.substr(0, client % 2 == 0 ? 2 : 10));
    }
    for (const auto& socket : silent) {
        const timeval wait{10, 0};  // well past the server's time-out, well before the client's own
        ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        char byte = 0;
        // recv returning 0 is end of file: the connection was closed and no reply byte came.
        EXPECT_EQ(::recv(socket.get(), &byte, 1, 0), 0) << "the server closes without a reply";
    }
    EXPECT_TRUE(roundTrip({{"action", "status"}})) << "the places of the closed clients are free again";
    // Only the final round trip reached the operation.
    EXPECT_EQ(fake.requests, 1);
}

TEST_F(PlatformAppBridgeTest, AClientTricklingItsRequestIsClosedAtTheTimeLimitCountedFromAccept) {
    EchoApplication fake;
    fake.application.configure([](PlatformAppBridge& bridge) { bridge.setRequestTimeLimit(300ms); });
    ASSERT_TRUE(fake.application.start());
    const std::string request =
        common::frame::frameOf(json{{"action", "status"}, {"pad", std::string(500, 'p')}}.dump());
    auto trickling = connectToBridge();
    // One byte at a time, each well within the limit of the one before: only a limit on the whole request
    // ends this before the request is complete.
    bool closed = false;
    std::size_t sent = 0;
    while (!closed && sent < request.size()) {
        // A failed send means the server has already closed the connection. MSG_NOSIGNAL turns the
        // broken pipe into an error return and no SIGPIPE is raised.
        if (::send(trickling.get(), request.data() + sent, 1, MSG_NOSIGNAL) != 1) {
            closed = true;
            break;
        }
        ++sent;
        pollfd watched{trickling.get(), POLLIN, 0};
        // Without data, each byte waits the full 50 ms, so with a 300 ms limit counted from accept
        // the connection ends after about six bytes, although no single gap comes near the limit.
        // Readable with recv giving 0 or an error means the server closed.
        if (::poll(&watched, 1, 50) > 0) {
            char byte = 0;
            closed = ::recv(trickling.get(), &byte, 1, MSG_DONTWAIT) <= 0;
        }
    }
    EXPECT_TRUE(closed) << "the whole request arrived over " << sent << " bytes";
    // The limit struck before the last byte, so the operation never ran.
    EXPECT_LT(sent, request.size());
    EXPECT_EQ(fake.requests, 0);
}

TEST_F(PlatformAppBridgeTest, StopEndsConnectionsThatAreStillReading) {
    EchoApplication fake;
    ASSERT_TRUE(fake.application.start());
    auto silent = connectToBridge();  // holds a permit while the server waits for its request
    // Half a length field leaves the connection in its reading stage, still holding a permit.
    sendBytes(silent.get(), std::string("\x10\x00", 2));
    const auto started = std::chrono::steady_clock::now();
    fake.application.stop();
    // Stop has to end the pending read, not wait for the client or for the time limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_FALSE(readReply(silent.get()));
}

TEST_F(PlatformAppBridgeTest, TheAcceptLoopKeepsServingAfterTransientErrors) {
    EchoApplication fake;
    // Shared with the accept seam, so the test can check afterwards that all four errors were used
    // up.
    auto failures = std::make_shared<std::vector<int>>(std::vector<int>{EINTR, ECONNABORTED, EMFILE, ENFILE});
    fake.application.configure([failures](PlatformAppBridge& bridge) {
        // Each queued error makes accept fail once with that errno. The server has to treat each
        // of them as passing and keep accepting, and after that real accepts take over.
        bridge.setAcceptFunction([failures](int listener) {
            if (!failures->empty()) {
                errno = failures->front();
                failures->erase(failures->begin());
                return -1;
            }
            return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        });
    });
    ASSERT_TRUE(fake.application.start());
    EXPECT_TRUE(roundTrip({{"action", "status"}}));
    // All four failures were used up before the first request was accepted.
    EXPECT_TRUE(failures->empty());
    EXPECT_TRUE(roundTrip({{"action", "status"}}));
}

TEST_F(PlatformAppBridgeTest, ASocketPathTooLongForLinuxFailsOnBothSides) {
    // Linux's sun_path holds 108 bytes with the NUL: a path of 107 bytes serves, one of 108 does not.
    for (const std::size_t length : {107U, 108U}) {
        const std::size_t suffix = std::string_view("/Vexilo/account.sock").size();
        // Pads the base so the whole path is exactly length bytes: the home path, a slash, the
        // padding, then the 20-byte "/Vexilo/account.sock".
        const auto base = home.path() / std::string(length - suffix - home.path().string().size() - 1, 'd');
        vexilo::testing::ScopedEnvironment longData{"XDG_DATA_HOME", base.string()};
        ASSERT_EQ(PlatformSocket::path().string().size(), length);
        EchoApplication fake;
        // The 107-byte case must start and serve. The 108-byte case must fail at start with
        // app_unavailable, and connecting to it must fail with the same code.
        if (length == PlatformSocket::kMaximumPathBytes) {
            EXPECT_EQ(errorCode(fake.application.start()), "started");
            EXPECT_TRUE(roundTrip({{"action", "status"}}));
            continue;
        }
        EXPECT_EQ(errorCode(fake.application.start()), "app_unavailable");
        auto connected = PlatformSocket::connect(PlatformSocket::path());
        ASSERT_FALSE(connected);
        EXPECT_EQ(connected.error().code, "app_unavailable");
    }
}

TEST_F(PlatformAppBridgeTest, ClosesAConnectionOfAnotherUserWithoutReply) {
    // Running as another user needs root to drop to nobody, and setpriv to do it.
    if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/setpriv")) {
        GTEST_SKIP() << "needs root and setpriv to run the server as another user";
    }
    // The server runs as nobody; root (this test) is then "another user". Root's file-access override
    // reaches the 0600 socket, so the connection gets as far as the peer check.
    constexpr uid_t kNobody = 65534;
    // Lets the server, running as nobody, get through the home folder to its own data folder
    // inside it.
    ASSERT_EQ(::chmod(home.path().c_str(), 0755), 0);
    const auto serverData = home.path() / "nobody";
    std::filesystem::create_directories(serverData);
    // The server's data folder belongs to nobody, so the server can create its socket folder and
    // socket there.
    ASSERT_EQ(::chown(serverData.c_str(), kNobody, kNobody), 0);

    ensureCoreApplication();
    QProcess server;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(serverData.string()));
    environment.insert("XDG_DATA_HOME", QString::fromStdString(serverData.string()));
    server.setProcessEnvironment(environment);
    server.start("/usr/bin/setpriv",
                 {"--reuid=65534", "--regid=65534", "--clear-groups", VEXILO_BRIDGE_PEER_HELPER});
    // Waits up to 20 s for the helper's first line and shows its error output if none comes.
    ASSERT_TRUE(server.waitForReadyRead(20'000)) << server.readAllStandardError().toStdString();
    // The helper prints ready only after its own user's request was answered, so the server is
    // listening and its peer check lets its own user through.
    ASSERT_EQ(server.readLine().trimmed().toStdString(), "ready") << "the server answers its own user";

    // Points this process's socket path at the server's data folder, so connectToBridge reaches
    // the socket of the server running as nobody.
    vexilo::testing::ScopedEnvironment otherData{"XDG_DATA_HOME", serverData.string()};
    auto socket = connectToBridge();
    // The server may already have closed the connection, failing this write; either way no reply comes.
    static_cast<void>(
        PlatformSocket::transfer(socket.get(), common::frame::frameOf(R"({"action":"status"})")));
    // The peer is root and not the server's own user, so the server closes without a reply.
    EXPECT_FALSE(readReply(socket.get()));
    // The helper serves until it is killed.
    server.kill();
    server.waitForFinished();
}

}  // namespace
}  // namespace vexilo::account::testing
