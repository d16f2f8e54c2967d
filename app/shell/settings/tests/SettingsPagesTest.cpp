// The capture and captions pages against the real core: what each entry stores, what the pages show of the
// stored record, busy, refused writes and device lists.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "SettingsWindowFixture.h"
#include "WaitUntil.h"
#include "app/shell/settings/SettingsPage.h"

namespace vexilo::shell::testing {
namespace {

using nlohmann::json;
using enum NativeSettingsTab;

// Each page opens as an owner, so every tab, the team tab included, can be selected.
class SettingsPages : public SettingsWindowTest {
  protected:
    // With enumerateDevices false the device pickers hold only their default entry until a
    // refresh.
    void openPage(NativeSettingsTab tab, bool enumerateDevices = true) {
        profiles.setProfile(profile("owner"));
        makeWindow(enumerateDevices);
        view().select(tab);
        settle();
    }
};

// The cases run in order on one window, so each starts from the state the last one left: the
// original-text switch defaults to true, so the first click stores false and the second stores
// true.
TEST_F(SettingsPages, EveryEntryStoresItsValueInTheCore) {
    struct Case {
        NativeSettingsTab tab;
        const char* label;  // the control's label, or the switch's text
        const char* entry;  // empty for a switch
        const char* key;
        json stored;
    };
    const std::vector<Case> cases{
        {capture, "通话应用", "WhatsApp", "remote_app", "whatsapp"},
        {capture, "通话应用", "仅我的麦克风", "remote_app", "none"},
        {capture, "通话应用", "微信", "remote_app", "wechat"},
        {capture, "摄像头", "Camera", "camera_id", "/dev/video0"},
        {capture, "摄像头", "系统默认", "camera_id", ""},
        {capture, "麦克风", "Microphone", "microphone_id", "mic"},
        {capture, "麦克风", "自动选择物理麦克风", "microphone_id", ""},
        {captions, "向对方显示原文", "", "show_remote_original", false},
        {captions, "向对方显示原文", "", "show_remote_original", true},
        {captions, "向对方显示译文", "", "show_remote_translation", false},
        {captions, "字幕区域", "下半屏", "caption_position", "lower"},
        {captions, "字幕区域", "电影字幕 · 五行", "caption_position", "cinema"},
        {captions, "字幕区域", "全屏滚动", "caption_position", "full"},
        {captions, "字幕颜色", "黄色", "caption_color", "yellow"},
        {captions, "字幕颜色", "青色", "caption_color", "cyan"},
        {captions, "字幕颜色", "绿色", "caption_color", "green"},
        {captions, "字幕颜色", "粉色", "caption_color", "pink"},
        {captions, "字幕颜色", "白色", "caption_color", "white"},
        {captions, "输出内容", "翻译音", "voice_mode", "translated"},
        {captions, "输出内容", "原音", "voice_mode", "original"},
        {captions, "译音音色", "中年男性", "voice_style", "mature_male"},
        {captions, "译音音色", "中年女性", "voice_style", "mature_female"},
        {captions, "译音音色", "默认男声", "voice_style", "male"},
        {captions, "译音音色", "默认女声", "voice_style", "default"},
        {captions, "译音音色", "实时克隆我的声音", "voice_style", "clone"},
        {captions, "输出到", "通话虚拟麦克风", "voice_destination", "call"},
        {captions, "输出到", "耳机试听译音", "voice_destination", "preview"},
    };
    // Devices are enumerated here, so the Camera and Microphone entries exist to be chosen.
    openPage(capture);
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.label) + " " + test.entry);
        view().select(test.tab);
        // An empty entry marks a switch, which is clicked rather than chosen.
        if (*test.entry == '\0') {
            toggle(test.label)->click();
            EXPECT_EQ(toggle(test.label)->isChecked(), test.stored.get<bool>());
        } else {
            choose(test.label, test.entry);
            EXPECT_EQ(shown(test.label), test.entry);
        }
        // The core's snapshot and the controller's settings must both hold the value, so each
        // write reaches the core and comes back.
        EXPECT_EQ(storedSettings().at(test.key), test.stored);
        EXPECT_EQ(controller->settings().at(test.key), test.stored);
    }
}

TEST_F(SettingsPages, AFreshCoreShowsItsDefaults) {
    openPage(capture, false);
    EXPECT_EQ(shown("通话应用"), "微信");
    EXPECT_EQ(shown("摄像头"), "系统默认");
    EXPECT_EQ(shown("麦克风"), "自动选择物理麦克风");
    view().select(captions);
    EXPECT_TRUE(toggle("向对方显示原文")->isChecked());
    EXPECT_TRUE(toggle("向对方显示译文")->isChecked());
    EXPECT_EQ(shown("字幕区域"), "全屏滚动");
    EXPECT_EQ(shown("字幕颜色"), "白色");
    EXPECT_EQ(shown("输出内容"), "原音");
    EXPECT_EQ(shown("译音音色"), "实时克隆我的声音");
    EXPECT_EQ(shown("输出到"), "耳机试听译音");
}

TEST_F(SettingsPages, WronglyTypedOrUnknownStoredValuesShowTheFallbackOrNothing) {
    openPage(captions);
    // Stored values of the wrong type and unknown strings are written straight into the settings
    // to see how the controls read them.
    controller->apply({{"settings",
                        {{"remote_app", nullptr},
                         {"camera_id", 7},
                         {"show_remote_original", "no"},
                         {"show_remote_translation", false},
                         {"caption_position", "sideways"},
                         {"caption_color", json::array()},
                         {"voice_style", "whisper"}}}},
                      false);
    // The string "no" is not a bool and reads as true, while an explicit false is shown as false.
    EXPECT_TRUE(toggle("向对方显示原文")->isChecked());  // not a Bool: true
    EXPECT_FALSE(toggle("向对方显示译文")->isChecked());
    // An unknown string selects no segment or entry, but a value of the wrong type, such as the
    // array for the colour, null for the app or a number for the camera, shows the default; the
    // absent output mode also shows its default.
    EXPECT_EQ(shown("字幕区域"), "");  // an unknown value selects nothing
    EXPECT_EQ(shown("字幕颜色"), "白色");
    EXPECT_EQ(shown("译音音色"), "");
    EXPECT_EQ(shown("输出内容"), "原音");  // absent
    view().select(capture);
    EXPECT_EQ(shown("通话应用"), "微信");
    EXPECT_EQ(shown("摄像头"), "系统默认");
}

TEST_F(SettingsPages, WhileBusyOnlyTheCaptureAndCaptionControlsAreDisabled) {
    openPage(capture);
    // The held credentials step stops start partway, so the controller stays busy while the
    // controls are checked.
    credentialsStep.held = true;
    auto starting = controller->start();
    ASSERT_TRUE(controller->busy());
    EXPECT_FALSE(picker("通话应用")->isEnabled());
    EXPECT_FALSE(picker("摄像头")->isEnabled());
    EXPECT_FALSE(button("刷新设备")->isEnabled());
    view().select(captions);
    EXPECT_FALSE(toggle("向对方显示原文")->isEnabled());
    EXPECT_FALSE(picker("输出到")->isEnabled());
    EXPECT_FALSE(control("字幕区域")->isEnabled());
    // Every other page and each of its controlSection cards stays enabled while busy.
    for (const NativeSettingsTab tab : {account, team, whatsapp, browser}) {
        view().select(tab);
        EXPECT_TRUE(view().page()->isEnabled());
        for (auto* card : view().page()->findChildren<QWidget*>(QStringLiteral("controlSection"))) {
            EXPECT_TRUE(card->isEnabled());
        }
    }
    // Once the step is released and start completes, the controls are enabled again.
    credentialsStep.release();
    vexilo::testing::waitUntil([&] { return starting.isReady(); });
    view().select(captions);
    EXPECT_TRUE(picker("输出到")->isEnabled());
}

TEST_F(SettingsPages, ARefusedWriteShowsTheBannerAndTheStoredValueAgain) {
    openPage(captions);
    // The core refuses settings operations, so each of the three writes below fails.
    failingOp = "settings";
    choose("字幕颜色", "粉色");
    choose("字幕区域", "下半屏");
    toggle("向对方显示原文")->click();
    ASSERT_TRUE(controller->error().has_value());
    EXPECT_TRUE(view().errorBanner()->isVisible());
    EXPECT_EQ(view().errorText()->text().toStdString(), *controller->error());
    // After each refusal the control goes back to the stored value: the default colour, area and
    // switch state.
    EXPECT_EQ(shown("字幕颜色"), "白色");
    EXPECT_EQ(shown("字幕区域"), "全屏滚动");
    EXPECT_TRUE(toggle("向对方显示原文")->isChecked());
    // The refused colour never reaches the store.
    EXPECT_EQ(storedSettings().at("caption_color"), "white");
    button(QStringLiteral("关闭"))->click();
    EXPECT_FALSE(controller->error().has_value());
}

TEST_F(SettingsPages, DeviceListsAreRefreshedAndAStoredUnknownDeviceStaysStored) {
    openPage(capture, false);
    // Without enumeration each picker holds only its default entry; the refresh button adds the
    // devices after it.
    EXPECT_EQ(picker("摄像头")->count(), 1);
    EXPECT_EQ(picker("麦克风")->count(), 1);
    button("刷新设备")->click();
    EXPECT_EQ(picker("摄像头")->count(), 2);
    EXPECT_EQ(picker("摄像头")->itemText(1), "Camera");
    EXPECT_EQ(picker("麦克风")->itemText(1), "Microphone");

    // An id missing from the list leaves the picker with no selection, and a refresh neither
    // selects it nor replaces the stored id.
    controller->set("camera_id", "/dev/video9");
    EXPECT_EQ(picker("摄像头")->currentIndex(), -1);
    button("刷新设备")->click();
    EXPECT_EQ(picker("摄像头")->currentIndex(), -1);
    EXPECT_EQ(storedSettings().at("camera_id"), "/dev/video9");
}

TEST_F(SettingsPages, OddDeviceNamesAreShownOnOneLineWithinTheWindow) {
    openPage(capture, false);
    // One name contains line breaks, and the other is 1000 characters long.
    cameraDevices = {{"/dev/video1", "USB\nCamera\r2"}, {"/dev/video2", std::string(1000, 'x')}};
    button("刷新设备")->click();
    settle();
    // Each line break is shown as a space, so the name stays on one line.
    EXPECT_EQ(picker("摄像头")->itemText(1), "USB Camera 2");
    EXPECT_EQ(picker("摄像头")->itemText(2).size(), 1000);
    // The long name is kept whole in the item text, but the picker's size hint stays below 520,
    // inside the window's width.
    EXPECT_LT(picker("摄像头")->sizeHint().width(), 520);
    // Choosing the long entry still stores that device's id.
    choose("摄像头", QString(1000, 'x'));
    EXPECT_EQ(storedSettings().at("camera_id"), "/dev/video2");
}

}  // namespace
}  // namespace vexilo::shell::testing
