// The input route over the fake audio server with a real ring file in a private runtime folder, and its
// recovery with the fake WhatsApp: switching, restoring, the journal, failures and damaged journals.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "TemporaryFolder.h"
#include "app/whatsapp/overlay/tests/FakeWhatsApp.h"
#include "app/whatsapp/voice/NativeVoiceRoute.h"
#include "app/whatsapp/voice/NativeVoiceUI.h"
#include "platform/audio/FakeAudioServer.h"
#include "vexilo/audio_ring.h"
#include "vexilo/platform/ErrorText.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::whatsapp {
namespace {

using nlohmann::json;
using platform::audio::AudioTransport;
using platform::audio::FakeAudioServer;

// These texts are compared verbatim with error().message, so they must equal the route's texts
// character for character.
constexpr char kNotFound[] = "未找到 Vexilo Microphone，暂时请使用音频附件发送。";
constexpr char kRingBusy[] = "虚拟麦克风不可用或正被同译进程使用；请先停止通话同译。";
constexpr char kCannotSelect[] = "无法临时选择译音麦克风，未启动 WhatsApp 录音。";
// The indices 0, 3 and 5 differ from the sources' list positions 0, 1 and 2.
constexpr std::uint32_t kBuiltIn = 0;  // index 0 is a real source
constexpr std::uint32_t kUsb = 3;
constexpr std::uint32_t kVirtual = 5;

/// A private home and runtime folder with a provisioned ring, and a server with three sources.
struct RouteWorld {
    // Each RouteWorld has its own home, runtime folder and XDG_RUNTIME_DIR, and it provisions the
    // ring at vexilo/audio.ring below that folder.
    RouteWorld() {
        std::filesystem::create_directory(runtime.path() / "vexilo");
        EXPECT_EQ(vx_audio_provision(ring().c_str()), 0);
        server.sourceList = {{kBuiltIn, "builtin", "Built-in", AudioTransport::device, {}},
                             {kUsb, "usb", "USB", AudioTransport::device, {}},
                             {kVirtual,
                              std::string(NativeVoiceRoute::kVirtualMicrophoneUID),
                              "Vexilo Microphone",
                              AudioTransport::device,
                              {}}};
        // USB is the default, so both the switch to the virtual microphone and the switch back can
        // be observed.
        server.defaultIndex = kUsb;
    }

    std::filesystem::path ring() const { return runtime.path() / "vexilo" / "audio.ring"; }
    // Gives nullopt when the journal is missing or unreadable; json::parse throws on invalid text,
    // so this is only used where the journal is valid.
    std::optional<json> journal() const {
        const auto text = platform::readWholeFile(NativeVoiceRoute::journalFile());
        if (!text || !*text)
            return std::nullopt;
        return json::parse(**text);
    }
    // Writes raw text, creating parent folders, to plant journals the route would never write
    // itself.
    void writeJournal(const std::string& text) const {
        std::filesystem::create_directories(NativeVoiceRoute::journalFile().parent_path());
        std::ofstream(NativeVoiceRoute::journalFile()) << text;
    }
    // A missing or unreadable journal reads as the empty string.
    std::string journalText() const {
        const auto text = platform::readWholeFile(NativeVoiceRoute::journalFile());
        return text && *text ? **text : std::string();
    }

    ::vexilo::testing::IsolatedHome home;
    ::vexilo::testing::TemporaryFolder runtime;
    ::vexilo::testing::ScopedEnvironment runtimeVariable{"XDG_RUNTIME_DIR", runtime.path().string()};
    FakeAudioServer server;
};

// Each TEST_F gets a fresh RouteWorld through this fixture.
class NativeVoiceRouteFake : public ::testing::Test, public RouteWorld {};

TEST_F(NativeVoiceRouteFake, SwitchesToTheVirtualMicrophoneAndBack) {
    NativeVoiceRoute route(server);
    // begin makes the virtual microphone the default, holds the ring's writer and journals the
    // previous input's UID.
    ASSERT_TRUE(route.begin());
    EXPECT_NE(route.writer(), nullptr);
    EXPECT_EQ(server.defaultIndex, kVirtual);
    EXPECT_TRUE(route.routed());
    EXPECT_TRUE(route.stillRouted());
    EXPECT_EQ(journal(), json({{"previousUID", "usb"}}));
    // The journal is private: the file is 0600 and its folder 0700.
    EXPECT_EQ(::vexilo::testing::modeOf(NativeVoiceRoute::journalFile()), 0600u);
    EXPECT_EQ(::vexilo::testing::modeOf(NativeVoiceRoute::journalFile().parent_path()), 0700u);
    EXPECT_EQ(vx_audio_open(ring().c_str()), nullptr) << "the route holds the single writer";

    route.markRecording("desktop:abc");
    // Exact compact text, previousUID first; markRecording adds the chat key to the journal.
    EXPECT_EQ(journalText(), R"({"previousUID":"usb","recordingChat":"desktop:abc"})");

    // close restores USB, deletes the journal and releases the writer, after which the ring can be
    // opened again.
    route.close();
    EXPECT_EQ(route.writer(), nullptr);
    EXPECT_EQ(server.defaultIndex, kUsb);
    EXPECT_FALSE(std::filesystem::exists(NativeVoiceRoute::journalFile()));
    vx_audio_handle* reopened = vx_audio_open(ring().c_str());
    EXPECT_NE(reopened, nullptr) << "the writer was closed";
    vx_audio_close(reopened);
    // A second close makes no new request: the request list holds only the switch and the restore.
    route.close();
    EXPECT_EQ(server.defaultRequests, (std::vector<std::string>{"VexiloMicrophoneDevice_UID", "usb"}));
}

TEST_F(NativeVoiceRouteFake, AnInputChosenMeanwhileOrAlreadyVirtualIsLeftAlone) {
    {
        NativeVoiceRoute route(server);
        ASSERT_TRUE(route.begin());
        // The user changed the input while routed; close keeps that choice and still deletes the
        // journal.
        server.defaultIndex = kBuiltIn;  // the user picks the built-in microphone
        route.close();
        EXPECT_EQ(server.defaultIndex, kBuiltIn);
        EXPECT_FALSE(std::filesystem::exists(NativeVoiceRoute::journalFile()));
    }
    server.defaultRequests.clear();
    // The virtual microphone is already the default: begin takes the writer, but routed() is
    // false, no journal is written even by markRecording, and no default request is made.
    server.defaultIndex = kVirtual;
    NativeVoiceRoute route(server);
    ASSERT_TRUE(route.begin());
    EXPECT_NE(route.writer(), nullptr);
    EXPECT_FALSE(route.routed());
    route.markRecording("desktop:abc");
    EXPECT_FALSE(std::filesystem::exists(NativeVoiceRoute::journalFile()));
    route.close();
    EXPECT_EQ(server.defaultIndex, kVirtual);
    EXPECT_TRUE(server.defaultRequests.empty());
}

TEST_F(NativeVoiceRouteFake, FailedBeginsChangeNothing) {
    // Table-driven: each case builds a fresh RouteWorld, so no arrangement leaks into the next
    // case.
    struct Case {
        const char* name;
        std::function<void(RouteWorld&)> arrange;
        std::string message;
    };
    vx_audio_handle* held = nullptr;
    const Case cases[] = {
        {"no virtual microphone", [](RouteWorld& t) { t.server.sourceList.pop_back(); }, kNotFound},
        {"no default input", [](RouteWorld& t) { t.server.defaultIndex.reset(); }, kNotFound},
        {"default input unlisted", [](RouteWorld& t) { t.server.defaultIndex = 42; }, kNotFound},
        {"no ring", [](RouteWorld& t) { std::filesystem::remove(t.ring()); }, kRingBusy},
        {"ring held by a call translation", [&](RouteWorld& t) { held = vx_audio_open(t.ring().c_str()); },
         kRingBusy},
        {"journal folder is a file",
         [](RouteWorld&) {
             // Creates the journal's grandparent, then writes a file where the journal's folder
             // belongs, so creating that folder fails with EEXIST.
             std::filesystem::create_directories(NativeVoiceRoute::journalFile().parent_path().parent_path());
             std::ofstream(NativeVoiceRoute::journalFile().parent_path()) << "x";
         },
         platform::errorText(EEXIST)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RouteWorld fresh;
        c.arrange(fresh);
        // A failed begin must leave the default input as it was and make no request.
        const auto before = fresh.server.defaultIndex;
        NativeVoiceRoute route(fresh.server);
        const auto begun = route.begin();
        ASSERT_FALSE(begun);
        EXPECT_EQ(begun.error().message, c.message);
        EXPECT_EQ(route.writer(), nullptr);
        EXPECT_EQ(fresh.server.defaultIndex, before);
        EXPECT_TRUE(fresh.server.defaultRequests.empty());
        // is_regular_file rather than exists, since in the last case a file stands where the
        // journal's folder would be.
        EXPECT_FALSE(std::filesystem::is_regular_file(NativeVoiceRoute::journalFile()));
        // Releases the writer the ring-held case opened and resets `held` for the next case.
        vx_audio_close(std::exchange(held, nullptr));
    }
    NativeVoiceRoute route(server);
    ASSERT_TRUE(route.begin());
    // A second begin on a route that has already begun fails, with the not-found text.
    const auto again = route.begin();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, kNotFound);
}

TEST_F(NativeVoiceRouteFake, ASwitchThatDoesNotTakeEffectIsUndone) {
    // A refused switch and a silently ignored one must both be detected by begin and undone.
    for (const auto change :
         {FakeAudioServer::DefaultChange::refuse, FakeAudioServer::DefaultChange::ignore}) {
        server.defaultChange = change;
        NativeVoiceRoute route(server);
        const auto begun = route.begin();
        ASSERT_FALSE(begun);
        EXPECT_EQ(begun.error().message, kCannotSelect);
        EXPECT_EQ(route.writer(), nullptr);
        EXPECT_EQ(server.defaultIndex, kUsb);
        EXPECT_FALSE(std::filesystem::exists(NativeVoiceRoute::journalFile()));
    }
}

TEST_F(NativeVoiceRouteFake, ARestoreThatFailsKeepsTheJournalForRecovery) {
    testing::FakeWhatsApp whatsApp;
    {
        NativeVoiceRoute route(server);
        ASSERT_TRUE(route.begin());
        // Refusal is set inside the scope, so the restore on leaving it fails, leaving the virtual
        // default and the journal in place.
        server.defaultChange = FakeAudioServer::DefaultChange::refuse;
    }
    EXPECT_EQ(server.defaultIndex, kVirtual);
    EXPECT_EQ(journal(), json({{"previousUID", "usb"}}));
    // Once the server applies changes again, recovery restores USB and deletes the journal.
    server.defaultChange = FakeAudioServer::DefaultChange::apply;
    NativeVoiceRoute::recover(server, whatsApp.access);
    EXPECT_EQ(server.defaultIndex, kUsb);
    EXPECT_FALSE(std::filesystem::exists(NativeVoiceRoute::journalFile()));
}

TEST_F(NativeVoiceRouteFake, RecoveryKeepsDamagedJournalsUntouched) {
    testing::FakeWhatsApp whatsApp;
    server.defaultIndex = kVirtual;
    // Each text is damaged: not JSON, not an object, empty, previousUID of the wrong type, no
    // previousUID, an unknown key, or 70 KiB of padding. Recovery must keep each byte for byte and
    // leave the default alone.
    const std::string journals[] = {
        "not json",
        "[]",
        "{}",
        R"({"previousUID": 3})",
        R"({"recordingChat": "desktop:x"})",
        R"({"previousUID": "usb", "other": null})",
        R"({"previousUID": "usb", "padding": ")" + std::string(70 * 1024, 'x') + "\"}",
    };
    for (const auto& text : journals) {
        writeJournal(text);
        NativeVoiceRoute::recover(server, whatsApp.access);
        EXPECT_EQ(journalText(), text) << text.substr(0, 40);
        EXPECT_EQ(server.defaultIndex, kVirtual);
    }
    std::filesystem::remove(NativeVoiceRoute::journalFile());
    // A folder standing at the journal's path is left as it is and causes no request.
    std::filesystem::create_directory(NativeVoiceRoute::journalFile());
    NativeVoiceRoute::recover(server, whatsApp.access);
    EXPECT_TRUE(std::filesystem::is_directory(NativeVoiceRoute::journalFile()));
    EXPECT_TRUE(server.defaultRequests.empty());
}

TEST_F(NativeVoiceRouteFake, RecoveryRestoresOnceThePreviousInputCanBeHad) {
    testing::FakeWhatsApp whatsApp;
    // Runs with WhatsApp not running, so only the input and the journal matter.
    whatsApp.workspace.running.clear();
    // Another input already: the journal has served.
    writeJournal(R"({"previousUID":"usb"})");
    // The default is already another input, not the virtual one: the journal is deleted with no
    // request.
    server.defaultIndex = kBuiltIn;
    NativeVoiceRoute::recover(server, whatsApp.access);
    EXPECT_FALSE(std::filesystem::exists(NativeVoiceRoute::journalFile()));
    EXPECT_TRUE(server.defaultRequests.empty());

    // The previous input was unplugged: kept until it is back.
    writeJournal(R"({"previousUID":"usb"})");
    server.defaultIndex = kVirtual;
    const auto usb = server.sourceList[1];
    // Removes USB (list position 1) from the sources, so the previous input cannot be selected and
    // the journal stays.
    server.sourceList.erase(server.sourceList.begin() + 1);
    NativeVoiceRoute::recover(server, whatsApp.access);
    EXPECT_TRUE(std::filesystem::exists(NativeVoiceRoute::journalFile()));
    EXPECT_EQ(server.defaultIndex, kVirtual);
    server.sourceList.push_back(usb);
    // The switch is requested but not applied; recovery must notice this and keep the journal.
    server.defaultChange = FakeAudioServer::DefaultChange::ignore;
    NativeVoiceRoute::recover(server, whatsApp.access);
    EXPECT_TRUE(std::filesystem::exists(NativeVoiceRoute::journalFile())) << "a switch that did not take";
    server.defaultChange = FakeAudioServer::DefaultChange::apply;
    NativeVoiceRoute::recover(server, whatsApp.access);
    EXPECT_EQ(server.defaultIndex, kUsb);
    EXPECT_FALSE(std::filesystem::exists(NativeVoiceRoute::journalFile()));
}

TEST_F(NativeVoiceRouteFake, RecoveryDiscardsOnlyTheJournalsOwnWhatsAppRecording) {
    using testing::AccessibleRole;
    using testing::element;
    const std::string alice = WhatsAppAccess::chatKeyOf("Alice");
    struct Case {
        const char* name;
        std::string recordingChat;
        bool pause;
        bool trash;
        bool readable;
        bool restored;
        std::size_t presses;
    };
    // A trash press, and a restore, happen only for a recording in the journal's own chat with a
    // trash button; another chat, a missing trash button or unreadable controls keep the journal
    // and the virtual input. With no pause button, or no chat in the journal, the input is
    // restored without a press.
    const Case cases[] = {
        {"recording in the journal's chat", alice, true, true, true, true, 1},
        {"recording in another chat", WhatsAppAccess::chatKeyOf("Bob"), true, true, true, false, 0},
        {"recording without a trash button", alice, true, false, true, false, 0},
        {"controls unreadable", alice, true, true, false, false, 0},
        {"not recording", alice, false, true, true, true, 0},
        {"no chat in the journal", "", true, true, true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeWhatsApp whatsApp;
        // The pause and trash buttons share this one frame; only their identifiers tell them
        // apart.
        const testing::ScreenRect row{300, 750, 36, 36};
        if (c.pause)
            whatsApp.tree.addChild(whatsApp.composerRow, element(std::string(identifier::kVoiceDraftPause),
                                                                 row, AccessibleRole::button));
        if (c.trash)
            whatsApp.tree.addChild(whatsApp.composerRow, element(std::string(identifier::kVoiceDraftTrash),
                                                                 row, AccessibleRole::button));
        if (!c.readable)
            whatsApp.tree.setWindowsReadable(whatsApp.application, false);
        json entry{{"previousUID", "usb"}};
        if (!c.recordingChat.empty())
            entry["recordingChat"] = c.recordingChat;
        writeJournal(entry.dump());
        server.defaultIndex = kVirtual;
        NativeVoiceRoute::recover(server, whatsApp.access);
        // Restoring and deleting the journal go together: a restored case has USB back and no
        // journal file.
        EXPECT_EQ(server.defaultIndex, c.restored ? kUsb : kVirtual);
        EXPECT_EQ(std::filesystem::exists(NativeVoiceRoute::journalFile()), !c.restored);
        EXPECT_EQ(whatsApp.tree.presses().size(), c.presses);
    }
}

}  // namespace
}  // namespace vexilo::whatsapp
