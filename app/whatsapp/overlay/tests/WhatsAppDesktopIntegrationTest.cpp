/*
 * Tests WhatsAppDesktopIntegration against a World of fakes: a log that records part calls in
 * order, a preferences store, a fake WhatsApp with trust, accessibility tree, workspace and a
 * manual clock, and overlay and sidebar fakes whose flags the tests set directly. Each test
 * changes one of those inputs, then calls refresh, a setter or a hook, and checks the published
 * status text, revision count, sidebar syncs, logged calls or stored preferences. The preview
 * tests advance the fake clock to check the quarter-second wait before the overlay preview runs.
 */
#include <gtest/gtest.h>

#include "IntegrationWorld.h"

using namespace vexilo::whatsapp;
using namespace vexilo::whatsapp::testing;
using vexilo::platform::PreferencesStore;
using vexilo::testing::TemporaryFolder;

namespace {

// Neither call is guarded against repetition: start runs the overlay only, stop runs the sidebar
// then the overlay, and after the stops authorization is known but not being monitored.
TEST(WhatsAppDesktopIntegration, StartAndStopRunThePartsInOrder) {
    World world;
    world.integration->start();
    world.integration->start();
    world.integration->stop();
    world.integration->stop();
    EXPECT_EQ(world.log, (std::vector<std::string>{"overlay start", "overlay start", "sidebar stop",
                                                   "overlay stop", "sidebar stop", "overlay stop"}));
    EXPECT_TRUE(world.integration->permission().authorizationKnown());
    EXPECT_FALSE(world.integration->permission().monitoring());
}

TEST(WhatsAppDesktopIntegration, PublishesDerivedState) {
    World world;
    // The missing-trust text shows while trust is off, but once the feature is disabled the paused
    // text takes over even though trust is still off; a paused feature also refuses preview.
    EXPECT_EQ(world.integration->statusText(), "就绪");
    world.whatsapp.trust.trusted = false;
    EXPECT_EQ(world.integration->statusText(), "请在辅助功能中允许 Vexilo");
    ASSERT_TRUE(world.defaults.set("enabled", false));
    EXPECT_EQ(world.integration->statusText(), "WhatsApp 本体翻译已暂停");
    EXPECT_FALSE(world.integration->canPreview());
    ASSERT_TRUE(world.defaults.set("enabled", true));
    world.whatsapp.trust.trusted = true;

    // With an empty store the defaults are auto on, language "en" and native voice auto-send on;
    // with no chat known, the current values follow the defaults.
    EXPECT_TRUE(world.integration->defaultAuto());
    EXPECT_EQ(world.integration->defaultLanguage(), "en");
    EXPECT_TRUE(world.integration->nativeAutoSend());
    ASSERT_TRUE(world.defaults.set("defaultAuto", false));
    ASSERT_TRUE(world.defaults.set("defaultLanguage", "ja"));
    EXPECT_FALSE(world.integration->currentAuto());
    EXPECT_EQ(world.integration->currentLanguage(), "ja");

    // Once the overlay sees Alice's chat, the keys "language.<chat key>" and "auto.<chat key>"
    // override the defaults for that chat.
    world.overlaySeesWhatsApp();
    const std::string chat = WhatsAppAccess::chatKeyOf("Alice");
    EXPECT_EQ(world.integration->chatID(), chat);
    ASSERT_TRUE(world.defaults.set("language." + chat, "ko"));
    ASSERT_TRUE(world.defaults.set("auto." + chat, true));
    EXPECT_EQ(world.integration->currentLanguage(), "ko");
    EXPECT_TRUE(world.integration->currentAuto());
    EXPECT_TRUE(world.integration->canPreview());
    // Preview needs the overlay ready and not busy; active voice counts as busy.
    world.overlay->ready = false;
    EXPECT_FALSE(world.integration->canPreview());
    world.overlay->ready = true;
    world.overlay->isVoiceActive = true;
    EXPECT_TRUE(world.integration->busy());
    EXPECT_FALSE(world.integration->canPreview());
}

// The first refresh publishes once, because the initial state differs from the one before it; a
// second refresh with nothing changed keeps the revision and emits nothing.
TEST(WhatsAppDesktopIntegration, RevisionGrowsOnlyWhenTheSignatureChanges) {
    World world;
    int published = 0;
    QObject::connect(world.integration.get(), &WhatsAppDesktopIntegration::revisionChanged,
                     [&] { ++published; });
    world.integration->refresh();
    const auto first = world.integration->revision();
    world.integration->refresh();
    EXPECT_EQ(world.integration->revision(), first);
    EXPECT_EQ(published, 1);

    // Each entry changes one input of the published state: a preference, an overlay or sidebar
    // field, or trust, including a language value that contains a vertical bar.
    const std::vector<std::function<void()>> changes{
        [&] { (void)world.defaults.set("captureEnter", false); },
        [&] { world.overlay->hookActive = true; },
        [&] { world.sidebar->changes = 5; },
        [&] { world.overlay->message = "已翻译"; },
        [&] { world.overlay->isBusy = true; },
        [&] { world.whatsapp.trust.trusted = false; },
        [&] { (void)world.defaults.set("nativeVoiceAutoSend", false); },
        [&] { (void)world.defaults.set("defaultLanguage", "a|b"); },
    };
    // Two refreshes per change: the first must raise the revision by one and the second must not,
    // so each change ends at exactly one more than before.
    for (std::size_t index = 0; index < changes.size(); ++index) {
        const auto before = world.integration->revision();
        changes[index]();
        world.integration->refresh();
        world.integration->refresh();
        EXPECT_EQ(world.integration->revision(), before + 1) << "change " << index;
    }
    // Reached through the hooks the parts call.
    const auto before = world.integration->revision();
    // Each hook refreshes on its own: two changes through two hooks give two increments with no
    // explicit refresh.
    world.sidebar->changes = 6;
    world.sidebar->onChange();
    world.sidebar->changes = 7;
    world.overlay->onStateChanged();
    EXPECT_EQ(world.integration->revision(), before + 2);
}

// Every refresh records a sync on the sidebar. The feature counts as enabled only after start and
// while auxiliary windows are not hidden; the hidden flag is stored as the integer 1 and still
// takes effect.
TEST(WhatsAppDesktopIntegration, SidebarIsSyncedWithTheOverlaysContextAndVisibility) {
    World world;
    world.integration->refresh();
    EXPECT_FALSE(world.sidebar->syncs.back().featureEnabled) << "not started";
    world.integration->start();
    world.overlaySeesWhatsApp();
    EXPECT_EQ(world.sidebar->syncs.back().chat, WhatsAppAccess::chatKeyOf("Alice"));
    EXPECT_TRUE(world.sidebar->syncs.back().featureEnabled);
    EXPECT_TRUE(world.sidebar->syncs.back().anchorExposed);
    ASSERT_TRUE(world.defaults.set("auxiliaryWindowsHidden", 1));
    world.integration->refresh();
    EXPECT_FALSE(world.sidebar->syncs.back().featureEnabled);
    // The chat ID follows the overlay's last context: once that is cleared, a refresh drops the
    // chat.
    world.overlay->lastContext.reset();
    world.integration->refresh();
    EXPECT_EQ(world.integration->chatID(), std::nullopt);
}

// The sidebar's typing and menu questions are answered by the overlay (its own menu or menu
// tracking is enough), and the overlay's keyboard question is answered by the sidebar.
TEST(WhatsAppDesktopIntegration, HooksConnectTheParts) {
    World world;
    world.overlay->typing = true;
    EXPECT_TRUE(world.sidebar->userIsTyping());
    EXPECT_FALSE(world.sidebar->menusAreTracking());
    world.overlay->ownMenuOpen = true;
    EXPECT_TRUE(world.sidebar->menusAreTracking());
    world.overlay->ownMenuOpen = false;
    world.overlay->tracking = true;
    EXPECT_TRUE(world.sidebar->menusAreTracking());
    world.sidebar->keyboard = true;
    EXPECT_TRUE(world.overlay->auxiliaryOwnsKeyboard());

    // Both calls go straight to the sidebar, in call order.
    world.integration->setTranslationAvailable(false);
    world.integration->resetAccountStorage();
    EXPECT_EQ(world.log,
              (std::vector<std::string>{"sidebar translation unavailable", "sidebar reset account storage"}));
    std::string capturedScope;
    world.integration->setOnCapture([&](const auto&, const std::string& scope) { capturedScope = scope; });
    world.sidebar->onCapture({}, "scope");
    EXPECT_EQ(capturedScope, "scope");

    // A hook kept past the integration does nothing.
    auto onChange = world.sidebar->onChange;
    world.integration.reset();
    onChange();
}

// While the overlay is busy a setter writes nothing and leaves the epoch alone; once idle, the
// same call stores the value, clears the overlay's prepared state, ticks it, raises the epoch from
// 0 to 1 and publishes once.
TEST(WhatsAppDesktopIntegration, SettersAreIgnoredWhileBusy) {
    World world;
    world.integration->refresh();
    world.overlay->isBusy = true;
    world.integration->set("defaultAuto", false);
    EXPECT_EQ(world.defaults.value("defaultAuto"), std::nullopt);
    EXPECT_EQ(world.overlay->epoch, 0);

    world.overlay->isBusy = false;
    const auto before = world.integration->revision();
    world.log.clear();
    world.integration->set("defaultAuto", false);
    EXPECT_EQ(world.defaults.boolean("defaultAuto"), false);
    EXPECT_EQ(world.overlay->epoch, 1);
    EXPECT_EQ(world.log, (std::vector<std::string>{"overlay clear prepared", "overlay tick"}));
    EXPECT_EQ(world.integration->revision(), before + 1);
}

// Per-chat setters read the chat again before writing: if the title has become "Bob" since,
// nothing is written for Alice or Bob, and with no context known nothing is written at all.
TEST(WhatsAppDesktopIntegration, PerChatSettersNeedTheSameChatStill) {
    World world;
    world.overlaySeesWhatsApp();
    const std::string alice = WhatsAppAccess::chatKeyOf("Alice");
    world.integration->setCurrentLanguage("ja");
    world.integration->setCurrentAuto(false);
    EXPECT_EQ(world.defaults.string("language." + alice), "ja");
    EXPECT_EQ(world.defaults.boolean("auto." + alice), false);

    world.whatsapp.tree[world.whatsapp.title].value = "Bob";  // the user moved on since the menu was built
    world.integration->setCurrentLanguage("ko");
    EXPECT_EQ(world.defaults.string("language." + alice), "ja");
    EXPECT_EQ(world.defaults.value("language." + WhatsAppAccess::chatKeyOf("Bob")), std::nullopt);

    world.overlay->lastContext.reset();
    world.integration->refresh();
    world.integration->setCurrentAuto(true);
    EXPECT_EQ(world.defaults.boolean("auto." + alice), false);
}

// Before start the setting is only stored. After start, a busy overlay blocks storing false, but
// turning capture on still asks for accessibility, once.
TEST(WhatsAppDesktopIntegration, CaptureEnterStoresWhenIdleAndRequestsWhenStarted) {
    World world;
    world.whatsapp.trust.trusted = false;
    world.integration->setCaptureEnter(true);
    EXPECT_EQ(world.defaults.boolean("captureEnter"), true);
    EXPECT_EQ(world.requests(), 0) << "not started";
    world.integration->start();
    world.overlay->isBusy = true;
    world.integration->setCaptureEnter(false);
    EXPECT_EQ(world.defaults.boolean("captureEnter"), true);
    world.integration->setCaptureEnter(true);
    EXPECT_EQ(world.requests(), 1) << "the request does not wait for the overlay";
}

// The automatic accessibility request needs WhatsApp in front and is made once, so later refreshes
// after the answer add none; enabling the feature asks again explicitly.
TEST(WhatsAppDesktopIntegration, AutomaticRequestOnceWhileWhatsAppIsInFrontExplicitOnesAgain) {
    World world;
    world.whatsapp.trust.trusted = false;
    world.integration->start();
    world.integration->refresh();
    EXPECT_EQ(world.requests(), 0) << "WhatsApp is not in front";
    world.whatsapp.workspace.frontmost = {FakeWhatsApp::kPid, std::string(WhatsAppAccess::kBundleID)};
    world.integration->refresh();
    world.answerAll();
    world.integration->refresh();
    world.integration->refresh();
    EXPECT_EQ(world.requests(), 1);
    world.integration->setEnabled(true);
    EXPECT_EQ(world.requests(), 2);
    world.answerAll();

    world.log.clear();
    // Each toggle flips the hidden state, so the first hides and the second shows; only showing
    // asks for access.
    world.integration->toggleAuxiliaryWindows();  // hides: no request
    EXPECT_EQ(world.requests(), 0);
    world.integration->toggleAuxiliaryWindows();  // shows: explicit request
    EXPECT_EQ(world.requests(), 1);
    world.answerAll();

    world.integration->requestAccessibility();
    EXPECT_EQ(world.log.back(), "settings");
}

// Local activation enables the overlay, shows the hidden auxiliary windows, then requests access,
// in that order.
TEST(WhatsAppDesktopIntegration, LocalShortcutEnablesShowsAndRequests) {
    World world;
    world.whatsapp.trust.trusted = false;
    world.integration->start();
    ASSERT_TRUE(world.defaults.set("enabled", false));
    ASSERT_TRUE(world.defaults.set("auxiliaryWindowsHidden", true));
    world.log.clear();
    world.integration->permission().onLocalActivation();
    EXPECT_EQ(world.log, (std::vector<std::string>{"overlay enable", "overlay toggle", "request"}));
}

// Preview activates WhatsApp at once, then waits 250 ms on the fake clock; at 249 ms nothing has
// run, and at 250 ms the preview runs only if the draft, its composer element, the idle state, the
// enabled setting and the integration itself are all unchanged.
TEST(WhatsAppDesktopIntegration, PreviewWaitsAQuarterSecondForAnUnchangedDraft) {
    struct Case {
        const char* name;
        std::function<void(World&)> meanwhile;
        bool previewed;
    };
    const std::vector<Case> cases{
        {"unchanged", [](World&) {}, true},
        {"draft edited", [](World& w) { w.whatsapp.tree[w.whatsapp.composer].value = "hello!"; }, false},
        {"composer recreated",
         [](World& w) {
             w.whatsapp.tree.vanish(w.whatsapp.composer);
             // The new editor holds the same text "hello" as before, so only the element itself
             // differs, and that alone cancels the preview.
             FakeElement editor = element("ChatBar_ComposerTextView", ScreenRect{310, 750, 600, 36});
             editor.value = "hello";
             w.whatsapp.tree.addChild(w.whatsapp.composerRow, editor);
         },
         false},
        {"became busy", [](World& w) { w.overlay->isBusy = true; }, false},
        {"paused", [](World& w) { (void)w.defaults.set("enabled", false); }, false},
        {"integration gone", [](World& w) { w.integration.reset(); }, false},
    };
    for (const auto& c : cases) {
        World world;
        world.overlaySeesWhatsApp();
        world.integration->preview();
        EXPECT_EQ(world.whatsapp.workspace.activated, std::vector<pid_t>{FakeWhatsApp::kPid}) << c.name;
        world.whatsapp.clock.advance(std::chrono::milliseconds(249));
        c.meanwhile(world);
        EXPECT_EQ(std::count(world.log.begin(), world.log.end(), "overlay preview"), 0) << c.name;
        world.whatsapp.clock.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(std::count(world.log.begin(), world.log.end(), "overlay preview"), c.previewed ? 1 : 0)
            << c.name;
    }
}

// When preview cannot start, it neither activates WhatsApp nor leaves a sleeper on the clock.
TEST(WhatsAppDesktopIntegration, PreviewGivesUpAtOnceWhenItCannotStart) {
    const std::vector<std::pair<const char*, std::function<void(World&)>>> cases{
        {"busy", [](World& w) { w.overlay->isBusy = true; }},
        {"other chat", [](World& w) { w.whatsapp.tree[w.whatsapp.title].value = "Bob"; }},
        {"draft unreadable", [](World& w) { w.whatsapp.tree[w.whatsapp.composer].value = std::nullopt; }},
        {"no chat seen",
         [](World& w) {
             // The refresh is needed so the integration forgets the chat that the cleared context
             // had shown.
             w.overlay->lastContext.reset();
             w.integration->refresh();
         }},
    };
    for (const auto& [name, change] : cases) {
        World world;
        world.overlaySeesWhatsApp();
        change(world);
        world.integration->preview();
        EXPECT_TRUE(world.whatsapp.workspace.activated.empty()) << name;
        EXPECT_EQ(world.whatsapp.clock.sleepers(), 0u) << name;
    }
}

}  // namespace
