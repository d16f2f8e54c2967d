// The SecretServiceStore tests run against a real Secret Service that
// tests/support/run-with-secret-service.sh starts (GNOME Keyring on a private D-Bus session).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include "TemporaryFolder.h"
#include "vexilo/platform/SecretStore.h"

using vexilo::platform::SecretServiceStore;

namespace {

QByteArray secretToolLookup(const QStringList& attributes) {
    QProcess tool;
    tool.start("secret-tool", QStringList{"lookup"} + attributes);
    tool.waitForFinished(10000);
    return tool.readAllStandardOutput();
}

}  // namespace

TEST(SecretServiceStore, WritesAnItemOtherClientsOfTheServiceCanRead) {
    SecretServiceStore store;
    const std::string data = R"({"deviceID":"A","privateKey":"AAAA"})";
    auto written = QCoro::waitFor(store.write("app.vexilo.account", "origin-hash", data));
    ASSERT_TRUE(written) << written.error().message;

    auto read = QCoro::waitFor(store.read("app.vexilo.account", "origin-hash"));
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read.value(), data);
    // QtKeychain keeps binary data Base64-encoded under its own schema's attributes.
    EXPECT_EQ(
        QByteArray::fromBase64(secretToolLookup({"server", "app.vexilo.account", "user", "origin-hash"})),
        QByteArray::fromStdString(data));

    auto replaced = QCoro::waitFor(store.write("app.vexilo.account", "origin-hash", "second"));
    ASSERT_TRUE(replaced);
    EXPECT_EQ(QCoro::waitFor(store.read("app.vexilo.account", "origin-hash")).value(), "second");
}

TEST(SecretServiceStore, MissingItemReadsAsNothing) {
    SecretServiceStore store;
    auto read = QCoro::waitFor(store.read("app.vexilo.account", "never-written"));
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read.value(), std::nullopt);
}

// Runs in a process of its own: a connection made by an earlier test would outlive the variable change.
TEST(SecretServiceStoreWithoutService, FailsAndWritesNoFile) {
    vexilo::testing::IsolatedHome home;
    vexilo::testing::ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS",
                                           "unix:path=" + (home.path() / "none").string());
    SecretServiceStore store;
    auto written = QCoro::waitFor(store.write("app.vexilo.account", "origin-hash", "secret"));
    ASSERT_FALSE(written);
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
