/*
 * Tests what the controller's set call changes and what follows from it, then how audio is routed
 * once a session is open. Each test builds a controller with the fixture's make and drives it in
 * one of two ways: through set, or through deliveries from the fake transport and media on threads
 * of their own. It then reads the commands, scenes, output stops and call audio the fixture
 * recorded. QCoreApplication::processEvents runs the work the controller queued, so an assertion
 * placed before it sees only what set did at once. RoutingTest adds openSession and deliverBoth,
 * and each row of mode and destination starts from a fresh controller and transport.
 */
#include <gtest/gtest.h>

#include "ControllerFixture.h"

namespace vexilo::session::testing {
namespace {

using nlohmann::json;

// The command carries the full settings object, not just the changed key. The expected value is
// the prior record with caption_color replaced, and that same object must come back from
// settings(). The scene hook's latest value must equal the gate's scene.
TEST_F(ControllerTest, SetSendsTheWholeRecordWithOneKeyChanged) {
    make();
    json expected = controller->settings();
    expected["caption_color"] = "yellow";
    controller->set("caption_color", "yellow");
    EXPECT_EQ(commands.back(), (json{{"op", "settings"}, {"value", expected}}));
    EXPECT_EQ(controller->settings(), expected);
    EXPECT_EQ(scenes.back(), Access::gate(*controller).scene());
}

// set refuses the voice_style value "whisper". It sets the error and leaves the settings and the
// scene count unchanged. It stops no output and queues no reconnect; a queued reconnect would show
// up as a starting call once processEvents runs.
TEST_F(ControllerTest, ARefusedValueTouchesNothingElse) {
    make();
    startSession();
    const json settings = controller->settings();
    const std::size_t sceneCount = scenes.size();
    controller->set("voice_style", "whisper");
    EXPECT_TRUE(controller->error().has_value());
    EXPECT_EQ(controller->settings(), settings);
    EXPECT_EQ(scenes.size(), sceneCount);
    EXPECT_EQ(outputStops, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(transport->starting.calls, 0);
}

// Each row says whether setting that key stops playback and whether it reconnects, and a reconnect
// is counted only while running. For example, voice_style set while running gives one output stop
// and one starting call after processEvents. Set while idle, it still stops playback but starts
// nothing.
TEST_F(ControllerTest, KeyGroupsStopPlaybackAndReconnectOnlyWhileRunning) {
    struct Case {
        const char* key;
        json value;
        bool stopsPlayback;
        bool reconnects;
    };
    const std::vector<Case> cases = {
        {"voice_mode", "translated", true, true},     {"voice_destination", "call", true, false},
        {"voice_style", "male", true, true},          {"remote_language", "fr", false, true},
        {"caption_position", "cinema", false, false}, {"remote_app", "whatsapp", false, false},
        {"camera_id", "/dev/video3", false, false},
    };
    for (const bool running : {false, true}) {
        for (const Case& test : cases) {
            SCOPED_TRACE(std::string(test.key) + (running ? " running" : " idle"));
            // A new transport per case makes the stopping and starting counts begin at zero.
            transport = std::make_shared<FakeTransport>();
            make();
            Access::setRunning(*controller, running);
            controller->set(test.key, test.value);
            EXPECT_EQ(controller->settings()[test.key], test.value);
            EXPECT_EQ(outputStops, test.stopsPlayback ? 1 : 0);
            EXPECT_EQ(transport->stopping.calls, 0);  // scheduled, not run inside set
            QCoreApplication::processEvents();
            EXPECT_EQ(transport->starting.calls, running && test.reconnects ? 1 : 0);
            // Cleared here so that the next case counts its own stops.
            outputStops = 0;
            controller.reset();
        }
    }
}

// Setting remote_language forgets the detected language even when the value it stores is already
// "auto".
TEST_F(ControllerTest, RemoteLanguageClearsTheDetectedLanguageEvenWhenUnchanged) {
    make();
    startSession();
    controller->set("remote_language", "auto");
    QCoreApplication::processEvents();  // the reconnect it scheduled, which forgets the language too
    // The notice arrives from another thread, as the transport's callbacks do, and the controller
    // acts on it only when the next processEvents runs.
    std::thread([&] {
        transport->onEvent("remote", {{"type", "translator.remote_language"}, {"language", "ja"}});
    }).join();
    QCoreApplication::processEvents();
    ASSERT_EQ(controller->detectedRemoteLanguage(), "ja");
    // Storing the same "auto" a second time still clears the "ja" learned from the notice.
    controller->set("remote_language", "auto");
    EXPECT_EQ(controller->detectedRemoteLanguage(), std::nullopt);
}

class RoutingTest : public ControllerTest {
  protected:
    // Mode and destination are set while not yet running, so by the table above neither schedules
    // a reconnect. Only then are running and the gate switched on.
    void openSession(const std::string& mode, const std::string& destination) {
        make();
        controller->set("voice_mode", mode);
        controller->set("voice_destination", destination);
        Access::setRunning(*controller, true);
        Access::gate(*controller).setAccepted(true);
    }
    /// Both kinds of audio as the transport and the capture deliver them, from threads of their own.
    void deliverBoth() {
        std::thread([&] {
            transport->onAudio(translated, 24000);
            media->deliverPCM(microphone, "local");
            media->deliverPCM(callApplication, "remote");
        }).join();
        // processEvents hands the queued audio to the outputs, and waitUntilIdle lets the speech
        // output finish before anything is checked.
        QCoreApplication::processEvents();
        speech->waitUntilIdle();
    }

    // The fill bytes tell the three sources apart in callAudio. The 480 translated bytes show up
    // as 240 played samples in the preview row, two bytes each.
    const QByteArray translated = QByteArray(480, '\1');
    const QByteArray microphone = QByteArray(320, '\2');
    const QByteArray callApplication = QByteArray(320, '\3');
};

// Only the call destination puts audio into callAudio. Translated mode sends the transport's audio
// there at 24000, and original mode sends the microphone at 16000. Of the two preview rows, only
// translated/preview plays anything on the preview server.
TEST_F(RoutingTest, TheFourRowsOfModeAndDestination) {
    struct Case {
        const char* mode;
        const char* destination;
        std::vector<std::pair<QByteArray, int>> call;
        std::size_t previewSamples;
    };
    const std::vector<Case> cases = {
        {"translated", "call", {{QByteArray(480, '\1'), 24000}}, 0},
        {"original", "call", {{QByteArray(320, '\2'), 16000}}, 0},
        {"original", "preview", {}, 0},
        {"translated", "preview", {}, 240},  // last: the fake server keeps what every stream played
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.mode) + "/" + test.destination);
        openSession(test.mode, test.destination);
        deliverBoth();
        EXPECT_EQ(callAudio, test.call);
        EXPECT_EQ(audioServer.playedSamples().size(), test.previewSamples);
        // Microphone and call-application audio reach the transport in every mode.
        EXPECT_EQ(transport->sent(), (std::vector<std::pair<std::string, QByteArray>>{
                                         {"local", microphone}, {"remote", callApplication}}));
        // Speech is stopped and drained, and every per-row recorder is reset, so nothing from one
        // row leaks into the next.
        speech->stop();
        speech->waitUntilIdle();
        controller.reset();
        callAudio.clear();
        transport = std::make_shared<FakeTransport>();
    }
}

// Closing and reopening the gate moves its generation, so audio queued under the old generation is
// dropped when processEvents delivers it, even though the gate is open again.
TEST_F(RoutingTest, AudioQueuedBeforeAGateChangeIsDroppedEvenAfterItReopens) {
    openSession("translated", "call");
    std::thread([&] { transport->onAudio(translated, 24000); }).join();
    Access::gate(*controller).setAccepted(false);
    Access::gate(*controller).setAccepted(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(callAudio.empty());
    // A closed gate drops at once; nothing reaches the transport either.
    Access::gate(*controller).setAccepted(false);
    deliverBoth();
    EXPECT_TRUE(callAudio.empty());
    EXPECT_TRUE(transport->sent().empty());
}

// Routing does not check length. An empty chunk and a 3-byte chunk both reach the call output
// unchanged, each with its rate.
TEST_F(RoutingTest, EmptyAndOddLengthAudioIsPassedOnForTheOutputsToRefuse) {
    openSession("translated", "call");
    std::thread([&] {
        transport->onAudio(QByteArray(), 24000);
        transport->onAudio(QByteArray(3, '\1'), 24000);
    }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(callAudio,
              (std::vector<std::pair<QByteArray, int>>{{QByteArray(), 24000}, {QByteArray(3, '\1'), 24000}}));
}

// With the gate still open, clearing running alone is enough to keep every chunk off the call.
TEST_F(RoutingTest, NothingIsRoutedWhileNotRunning) {
    openSession("translated", "call");
    Access::setRunning(*controller, false);
    deliverBoth();
    EXPECT_TRUE(callAudio.empty());
}

}  // namespace
}  // namespace vexilo::session::testing
