// The fake provider's own checks, driven by a raw WebSocket client: a client that breaks the protocol is
// caught, fault by fault, and a well-behaved one leaves no fault.
#include <gtest/gtest.h>

#include <QNetworkRequest>
#include <QWebSocket>
#include <string>
#include <vector>

#include "FakeProvider.h"
#include "QtTestApplication.h"
#include "WaitUntil.h"

namespace vexilo::testing {
namespace {

using nlohmann::json;

/// A frame a test client sends: text unless `binary`.
struct ClientFrame {
    // Held as raw bytes; a text frame is sent as these bytes read as UTF-8.
    std::string bytes;
    bool binary = false;
};

// Each test gets its own fake. application is declared before provider, so the Qt application
// exists before the fake is constructed.
class FakeProviderTest : public ::testing::Test {
  protected:
    /// Connects, waits for the configuration's answer when the first frame is a session.update, sends the
    /// rest, then closes with 1000 and returns what the fake recorded.
    const ProviderConnection& converse(const std::vector<ClientFrame>& frames) {
        // The fake numbers connections from 0 in order, so this one takes the count so far. Every
        // fixture member runs on this thread, so no other connection can slip in first.
        const std::size_t index = provider.connectionCount();
        QWebSocket client;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(provider.authority());
        client.setSslConfiguration(tls);
        std::vector<json> received;
        QObject::connect(&client, &QWebSocket::textMessageReceived,
                         [&](const QString& text) { received.push_back(json::parse(text.toStdString())); });
        QUrl url = provider.origin();
        url.setPath("/api-ws/v1/realtime");
        // The query carries a model so that a test can check model() decoding "m".
        url.setQuery("model=m");
        client.open(QNetworkRequest(url));
        EXPECT_TRUE(waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const auto& frame = frames[i];
            const QByteArray bytes = QByteArray::fromStdString(frame.bytes);
            frame.binary ? client.sendBinaryMessage(bytes) : client.sendTextMessage(QString::fromUtf8(bytes));
            // After a configuration it waits for two answers, "session.created" and the reply to
            // the update. Audio then arrives after "session.updated". A first frame of any other
            // kind is sent without waiting, which is how the "audio first" case provokes its
            // fault.
            if (i == 0 && frame.bytes.find("session.update") != std::string::npos) {
                EXPECT_TRUE(waitUntil([&] { return received.size() >= 2; }));
            }
        }
        // Closing before the fake has recorded every frame would lose the tail. frames must not be
        // empty, since back() is read next.
        EXPECT_TRUE(waitUntil([&] { return provider.connection(index).frames.size() == frames.size(); }));
        if (frames.back().bytes.find(R"("session.finish")") != std::string::npos) {
            // The answer to the finish may still be on its way; a script that withholds it costs one wait.
            waitUntil(
                [&] { return !received.empty() && received.back().value("type", "") == "session.finished"; });
        }
        // Code 1000, which the well-behaved test expects to find as closeCode.
        client.close(QWebSocketProtocol::CloseCodeNormal);
        EXPECT_TRUE(waitUntil([&] { return provider.connection(index).ended; }));
        // Copied out so each test can read the answers of its latest conversation.
        answers = received;
        return provider.connection(index);
    }

    QCoreApplication& application = qtApplication();
    FakeProvider provider;
    std::vector<json> answers;
};

// The configuration the default script echoes back unchanged, which the first test compares
// against.
const std::string kUpdate =
    R"({"type":"session.update","session":{"output_modalities":["text"],"translation":{"language":"en"}}})";

TEST_F(FakeProviderTest, AWellBehavedClientLeavesNoFaultAndItsAudioIsJoined) {
    const auto& connection = converse({{kUpdate},
                                       {R"({"type":"input_audio_buffer.append","audio":"AAEC/w=="})"},
                                       {R"({"type":"input_audio_buffer.append","audio":"BAU="})"},
                                       {R"({"type":"session.finish"})"}});
    EXPECT_TRUE(connection.faults.empty()) << connection.summary().dump();
    // Both base-64 chunks are decoded and concatenated in arrival order into one buffer.
    EXPECT_EQ(connection.audio, QByteArray::fromHex("000102ff0405"));
    EXPECT_EQ(connection.audioChunks, 2);
    EXPECT_EQ(connection.closeCode, 1000);
    EXPECT_EQ(connection.model(), "m");
    // Three answers with the default script: created on connect, the echo of the update, and
    // finished after the finish.
    ASSERT_EQ(answers.size(), 3U);
    EXPECT_EQ(answers[0]["type"], "session.created");
    EXPECT_EQ(answers[1], json::parse(R"({"type":"session.updated","session":{"output_modalities":["text"],
                                         "translation":{"language":"en"}}})"));
    EXPECT_EQ(answers[2]["type"], "session.finished");
}

// Each case is a fresh connection to the same fake. Every expected text need only appear as a
// substring of some recorded fault, so extra faults do not fail a case.
TEST_F(FakeProviderTest, CatchesEachProtocolFault) {
    struct Case {
        const char* name;
        std::vector<ClientFrame> frames;
        std::vector<std::string> faults;
    };
    const std::vector<Case> cases = {
        {"binary frame", {{kUpdate, true}}, {"a binary frame"}},
        {"array", {{kUpdate}, {"[1]"}}, {"not a JSON object"}},
        {"other type",
         {{kUpdate}, {R"({"type":"response.create"})"}},
         {"a message of type \"response.create\""}},
        {"audio first",
         {{R"({"type":"input_audio_buffer.append","audio":"AAAA"})"}},
         {"not session.update", "audio before session.updated"}},
        {"unknown session member",
         {{R"({"type":"session.update","session":{"input_audio_format":"pcm16"}})"}},
         {"session member \"input_audio_format\""}},
        {"padding missing",
         {{kUpdate}, {R"({"type":"input_audio_buffer.append","audio":"AAE"})"}},
         {"not canonical base-64"}},
        {"spare bits set",
         {{kUpdate}, {R"({"type":"input_audio_buffer.append","audio":"AAF="})"}},
         {"not canonical base-64"}},
        {"odd length",
         {{kUpdate}, {R"({"type":"input_audio_buffer.append","audio":"AAEC"})"}},
         {"odd length"}},
        {"after finish",
         {{kUpdate},
          {R"({"type":"session.finish"})"},
          {R"({"type":"input_audio_buffer.append","audio":"AAA="})"}},
         {"after session.finish"}},
    };
    for (const auto& c : cases) {
        // converse() works out the index of each new connection itself, so the cases can share one
        // fake.
        const auto& connection = converse(c.frames);
        for (const auto& expected : c.faults) {
            const bool found =
                std::any_of(connection.faults.begin(), connection.faults.end(),
                            [&](const auto& fault) { return fault.find(expected) != std::string::npos; });
            EXPECT_TRUE(found) << c.name << ": " << connection.summary().dump();
        }
    }
}

TEST_F(FakeProviderTest, ScriptsReadFromJson) {
    const auto script = ProviderScript::fromJson(json::parse(R"({"answer":"error","messages_before_answer":2,
        "finished_after_ms":null,"frames":[{"after_ms":5,"json":{"type":"x"}},{"binary_json":{"type":"y"}}]})"));
    EXPECT_EQ(script.answer, ProviderScript::Answer::Error);
    EXPECT_EQ(script.messagesBeforeAnswer, 2);
    // A null "finished_after_ms" leaves finishedAfter empty, meaning no "session.finished" is ever
    // sent.
    EXPECT_FALSE(script.finishedAfter);
    ASSERT_EQ(script.timedFrames.size(), 2U);
    EXPECT_EQ(script.timedFrames[0].after, std::chrono::milliseconds(5));
    // A "json" frame is stored as its compact serialisation.
    EXPECT_EQ(script.timedFrames[0].bytes, R"({"type":"x"})");
    EXPECT_TRUE(script.timedFrames[1].binary);
    // An answer outside the known names throws invalid_argument.
    EXPECT_THROW(ProviderScript::fromJson(json{{"answer", "maybe"}}), std::invalid_argument);
}

}  // namespace
}  // namespace vexilo::testing
