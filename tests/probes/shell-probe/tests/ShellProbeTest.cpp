// The shell probe run as a user of it would: a script in, one JSON line per dump out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "TemporaryFolder.h"

namespace {

using nlohmann::json;

// One script argument: the word "local", then a JSON event for a completed transcription of item
// l1. The first test later searches the running window's dumped widgets for this exact transcript,
// so the two strings must stay identical.
const std::string kLocalTurn =
    R"(local {"type":"conversation.item.input_audio_transcription.completed","item_id":"l1","transcript":"你好，我们下午三点开会吧。"})";
// The same kind of event for the other speaker, as item r1. Its transcript is searched in the same
// dump, which shows that rows from both speakers appear together.
const std::string kRemoteTurn =
    R"(remote {"type":"conversation.item.input_audio_transcription.completed","item_id":"r1","transcript":"Sounds good, see you at three."})";

// The script is taken by value so the probe's path can be put in front as the first argument. Each
// remaining string then reaches the probe as one argument, so a command with spaces stays a single
// probe line. The returned Finished carries the exit status, the stdout lines and the stderr text.
vexilo::testing::Finished runProbe(std::vector<std::string> script) {
    script.insert(script.begin(), VEXILO_SHELL_PROBE);
    return vexilo::testing::runToEnd(std::move(script));
}

/// The dumped widgets whose text, accessible name or tooltip is `text`; only of `kind` when one is given.
std::vector<json> widgetsShowing(const json& dump, const std::string& text, const std::string& kind = "") {
    // Matches are collected as copies, in the order the dump lists its widgets.
    std::vector<json> found;
    // at() throws when the dump has no "widgets" key, which fails the calling test instead of
    // returning an empty match.
    for (const json& widget : dump.at("widgets")) {
        // An empty kind, the default, accepts widgets of every kind.
        if (!kind.empty() && widget["kind"] != kind) {
            continue;
        }
        // The three keys are tried in order, and break stops after the first hit. A button whose
        // text and accessible name are both "确认" is therefore counted once, not twice.
        for (const char* key : {"text", "accessibleName", "tooltip"}) {
            // value() yields "" for a missing key, so a widget without that key never matches a
            // non-empty text.
            if (widget.value(key, "") == text) {
                found.push_back(widget);
                break;
            }
        }
    }
    return found;
}

// Of the sixteen commands, only the four "dump" lines print to stdout; "png" writes a file
// instead. The order matters: the first dump comes before "profile signed-in", and "error" with no
// argument clears the earlier error.
TEST(ShellProbe, FollowsASessionAndDumpsTheWindowAfterEachStep) {
    // The path is built by concatenating the macro with a string literal. The old file is removed
    // first, so the later file_size check proves that this run wrote the picture.
    const std::string picture = VEXILO_PROBE_PICTURE_DIR "/shell-probe-conversation.png";
    std::filesystem::remove(picture);
    const auto run =
        runProbe({"dump", "profile signed-in", "start held", "dump", "release", "event " + kLocalTurn,
                  "event " + kRemoteTurn, "choose 日语", "click 置顶窗口", "error 网络中断",
                  "place 50 40 440 700", "dump", "png " + picture, "click 结束同译", "error", "dump"});
    // On failure, the probe's stderr is shown, which names the failing line and its message.
    ASSERT_EQ(run.status, 0) << run.errors;
    ASSERT_EQ(run.lines.size(), 4U);
    std::vector<json> dumps;
    // Each stdout line must be a complete JSON object; parse throws on anything else.
    for (const auto& line : run.lines) {
        dumps.push_back(json::parse(line));
    }

    // Signed out: the account area, the start button gone.
    EXPECT_EQ(dumps[0]["window"], "Vexilo");
    // 430 is the collapsed height before any session. The running and stopped dumps below expect
    // 760.
    EXPECT_EQ(dumps[0]["preferredHeight"], 430);
    EXPECT_EQ(dumps[0]["staysOnTop"], false);
    EXPECT_TRUE(widgetsShowing(dumps[0], "开始同译").empty());

    // A start waiting for its credentials keeps the button disabled.
    const auto waiting = widgetsShowing(dumps[1], "开始同译");
    // On failure, the whole dump is printed with two-space indentation.
    ASSERT_EQ(waiting.size(), 1U) << dumps[1].dump(2);
    EXPECT_EQ(waiting[0]["kind"], "button");
    EXPECT_EQ(waiting[0]["enabled"], false);

    // Running, both speakers' rows, the choice, the pin, the error and the placement.
    const json& running = dumps[2];
    // The values checked here come from "click 置顶窗口" and from "place 50 40 440 700". In that
    // command, 50 is x and 440 is the width.
    EXPECT_EQ(running["preferredHeight"], 760);
    EXPECT_EQ(running["staysOnTop"], true);
    EXPECT_EQ(running["geometry"]["x"], 50);
    EXPECT_EQ(running["geometry"]["width"], 440);
    EXPECT_EQ(widgetsShowing(running, "结束同译").size(), 1U);
    EXPECT_EQ(widgetsShowing(running, "网络中断").size(), 1U);
    // Only a picker labelled "对方语言" counts. Its current entry reflects the earlier "choose 日语",
    // and it offers 13 entries.
    const auto pickers = widgetsShowing(running, "对方语言", "picker");
    ASSERT_EQ(pickers.size(), 1U);
    EXPECT_EQ(pickers[0]["current"], "日语");
    EXPECT_EQ(pickers[0]["entries"].size(), 13U);
    // The whole widgets array is searched as one string, so the transcripts are found whatever
    // kind or key holds them. dump() keeps UTF-8 unescaped by default, so the Chinese text matches
    // byte for byte.
    const std::string rows = running["widgets"].dump();
    EXPECT_NE(rows.find("你好，我们下午三点开会吧。"), std::string::npos);
    EXPECT_NE(rows.find("Sounds good, see you at three."), std::string::npos);
    // file_size throws if the picture is missing, which fails the test.
    EXPECT_TRUE(std::filesystem::file_size(picture) > 0);

    // Stopped: the rows and the expanded height stay, the error is gone.
    EXPECT_EQ(widgetsShowing(dumps[3], "开始同译").size(), 1U);
    // "error" with no argument, given after the stop, left no error text in this last dump.
    EXPECT_TRUE(widgetsShowing(dumps[3], "网络中断").empty());
    EXPECT_EQ(dumps[3]["preferredHeight"], 760);
}

/// The tray menu's items as "text" or "text (off)", "-" for a separator.
std::vector<std::string> menuLines(const json& dump) {
    // Each widget of a menu dump becomes one line, so indices here equal positions in the menu.
    std::vector<std::string> lines;
    for (const json& item : dump.at("widgets")) {
        // Separators carry no text, so "-" stands for them and keeps the positions aligned.
        if (item["kind"] == "separator") {
            lines.emplace_back("-");
        } else {
            // A disabled item gets " (off)" appended; for example, the disabled start item reads
            // "开始同译 (off)".
            lines.push_back(item["text"].get<std::string>() + (item["enabled"] ? "" : " (off)"));
        }
    }
    return lines;
}

// "menu" opens the tray menu and "menu whatsapp" builds the variant with a WhatsApp section. Three
// dumps follow: idle, starting while held, and running after "release".
TEST(ShellProbe, DumpsTheTrayMenuAsTheControllerChanges) {
    const auto run = runProbe({"menu", "dump", "menu whatsapp", "start held", "dump", "release", "dump"});
    ASSERT_EQ(run.status, 0) << run.errors;
    ASSERT_EQ(run.lines.size(), 3U);
    // This is the full idle menu of eleven entries, compared in order.
    EXPECT_EQ(menuLines(json::parse(run.lines[0])),
              (std::vector<std::string>{"显示主窗口", "-", "开始同译", "新对话 · 清屏", "导出记录…", "-",
                                        "设置…", "-", "检查更新…", "-", "退出"}));
    // With the WhatsApp section, a separator at index 6 and the heading at index 7 take the place
    // where the idle menu had "设置…".
    const auto starting = menuLines(json::parse(run.lines[1]));
    EXPECT_EQ(starting[2], "开始同译 (off)");
    EXPECT_EQ(starting[6], "-") << "the WhatsApp section's heading";
    EXPECT_EQ(starting[7], "WhatsApp 状态");
    // Once released, the third entry switches from starting to stopping.
    EXPECT_EQ(menuLines(json::parse(run.lines[2]))[2], "停止同译");
}

/// The dumped tab buttons' object names.
std::vector<std::string> tabNames(const json& dump) {
    // Tab buttons are recognised by their object name, not by their text.
    std::vector<std::string> names;
    for (const json& widget : dump.at("widgets")) {
        const std::string name = widget.value("name", "");
        if (name.starts_with("settings-tab-")) {
            // 13 is the length of "settings-tab-", so "settings-tab-team" yields "team".
            names.push_back(name.substr(13));
        }
    }
    // Names keep dump order, which the expectations below compare exactly.
    return names;
}

// The script's ten "dump" lines cover four profiles and every tab that the owner can open.
TEST(ShellProbe, OpensTheSettingsWindowAndShowsEveryTabSetAndPage) {
    const std::vector<std::string> script{"settings",
                                          "dump",
                                          "profile must-change-password",
                                          "dump",
                                          "profile member",
                                          "dump",
                                          "profile owner",
                                          "click 账号信息",
                                          "dump",
                                          "click Team管理",
                                          "dump",
                                          "click 通话采集",
                                          "dump",
                                          "click 字幕与声音",
                                          "choose 黄色",
                                          "click 下半屏",
                                          "click 向对方显示原文",
                                          "dump",
                                          "click WhatsApp",
                                          "dump",
                                          "click WhatsApp Web",
                                          "click 启用浏览器翻译",
                                          "dump",
                                          "profile signed-out",
                                          "dump"};
    // The same script, but starting with "window settings" before "settings" has opened that
    // window.
    std::vector<std::string> beforeOpening{"window settings"};
    beforeOpening.insert(beforeOpening.end(), script.begin(), script.end());
    const auto run = runProbe(beforeOpening);
    // The probe stops at the first failing line with status 1 and writes that line and its message
    // to stderr.
    EXPECT_EQ(run.status, 1);  // no settings window before it is opened
    EXPECT_NE(run.errors.find("no window \"settings\""), std::string::npos) << run.errors;

    const auto opened = runProbe(script);
    ASSERT_EQ(opened.status, 0) << opened.errors;
    // There is one line per "dump" in the script, in order.
    ASSERT_EQ(opened.lines.size(), 10U);
    std::vector<json> dumps;
    for (const auto& line : opened.lines) {
        dumps.push_back(json::parse(line));
    }
    // A member sees five tabs; the owner's list adds "team" second.
    const std::vector<std::string> member{"account", "capture", "captions", "whatsapp", "browser"};
    const std::vector<std::string> manager{"account", "team", "capture", "captions", "whatsapp", "browser"};
    // For each dump, in order, the expected tab names and the tab shown. Signed out and
    // must-change-password both leave only the account tab.
    const std::vector<std::pair<std::vector<std::string>, std::string>> expected{
        {{"account"}, "account"}, {{"account"}, "account"}, {member, "account"},   {manager, "account"},
        {manager, "team"},        {manager, "capture"},     {manager, "captions"}, {manager, "whatsapp"},
        {manager, "browser"},     {{"account"}, "account"},
    };
    for (std::size_t index = 0; index < dumps.size(); ++index) {
        // The trace labels any failure with the dump's index.
        SCOPED_TRACE(index);
        // The settings window keeps a width of 660 for every profile and tab.
        EXPECT_EQ(dumps[index]["geometry"]["width"], 660);
        EXPECT_EQ(tabNames(dumps[index]), expected[index].first);
        EXPECT_EQ(dumps[index]["shownTab"], expected[index].second);
        // This is only a lower bound on the page area, not an exact height.
        EXPECT_GE(dumps[index]["pageAreaHeight"].get<int>(), 160);
    }
    // Dump 5 is the capture page, reached by "click 通话采集".
    const std::vector<json> applications = widgetsShowing(dumps[5], "通话应用", "picker");
    ASSERT_EQ(applications.size(), 1U);
    // Comparing JSON arrays checks both the entries and their order.
    EXPECT_EQ(applications[0]["entries"], (json{"微信", "WhatsApp", "仅我的麦克风"}));
    EXPECT_EQ(widgetsShowing(dumps[5], "刷新设备").size(), 1U);

    // Dump 6 follows "choose 黄色" and the two clicks, so the page reflects all three changes.
    const json& captions = dumps[6];
    EXPECT_EQ(widgetsShowing(captions, "字幕颜色", "picker").at(0)["current"], "黄色");
    // After "下半屏" is clicked, the other placement reads unchecked.
    EXPECT_EQ(widgetsShowing(captions, "下半屏").at(0)["checked"], true);
    EXPECT_EQ(widgetsShowing(captions, "全屏滚动").at(0)["checked"], false);
    EXPECT_EQ(widgetsShowing(captions, "向对方显示原文", "checkbox").at(0)["checked"], false);
    // The browser page: its status row, its pickers with their choices, and a switch it stores.
    const json& browser = dumps[8];
    EXPECT_EQ(widgetsShowing(browser, "刷新状态", "button").size(), 1U);
    const auto languages = widgetsShowing(browser, "我的母语", "picker");
    ASSERT_EQ(languages.size(), 1U);
    EXPECT_EQ(languages[0]["current"], "中文");
    EXPECT_EQ(languages[0]["entries"].size(), 12U);
    EXPECT_EQ(widgetsShowing(browser, "发送语音音色", "picker").at(0)["current"], "跟随系统");
    EXPECT_EQ(widgetsShowing(browser, "启用浏览器翻译", "checkbox").at(0)["checked"], false);

    // Object names are not among the three keys that widgetsShowing reads, so this search finds
    // nothing.
    EXPECT_EQ(widgetsShowing(captions, "settings-tab-captions").size(), 0U);  // names are not texts
    for (const json& widget : captions["widgets"]) {
        // The tab is found by its object name instead, to read its accessible description.
        if (widget.value("name", "") == "settings-tab-captions") {
            EXPECT_EQ(widget["accessibleDescription"], "已选择");
        }
    }
}

/// A signed-in profile on the plan "plus" with 95 of 100 tokens used, in a team, able to upgrade.
json teamProfile() {
    // With 95 of 100 tokens used, the header's usage bar reads 0.95. The upgrade_url path is the
    // one the fake service answers and the membership page later loads.
    return {{"user_id", "probe-1"},
            {"phone", "13812345678"},
            {"plan", "plus"},
            {"role", "member"},
            {"must_change_password", false},
            {"upgrade_url", "/membership/plans"},
            {"organizations",
             json::array({{{"organization_id", "o1"}, {"name", "译者之家"}, {"role", "owner"}}})},
            {"usage",
             {{"used_tokens", 95},
              {"reserved_tokens", 0},
              {"limit_tokens", 100},
              {"period_starts_at", 1'699'000'000},
              {"period_ends_at", 1'701'000'000},
              {"authorized_voice_seconds", 0},
              {"voice_limit_seconds", 600}}}};
}

TEST(ShellProbe, SignsInAgainstTheFakeServiceAndShowsTheAccountHeaderSheetAndMembershipPage) {
    // The profile, answer and log files are written under this home's path.
    vexilo::testing::IsolatedHome home;
    // Chromium trips the sanitizers by itself (see the membership web tests).
    vexilo::testing::ScopedEnvironment asan{"ASAN_OPTIONS", "detect_leaks=1:new_delete_type_mismatch=0"};
    vexilo::testing::ScopedEnvironment lsan{"LSAN_OPTIONS", VEXILO_WEBENGINE_LEAK_OPTIONS};
    const auto profileFile = home.path() / "profile.json";
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the probe starts.
    std::ofstream(profileFile) << teamProfile().dump();
    const auto answersFile = home.path() / "answers.json";
    // The fake service's canned replies are matched by method and path; "html" marks a body that
    // is served as a page. "/account" is answered too, so what keeps it from loading is not a
    // missing answer.
    std::ofstream(answersFile) << json::array({{{"method", "GET"},
                                                {"path", "/membership/plans"},
                                                {"html", true},
                                                {"body", "<title>Plans</title>"}},
                                               {{"method", "GET"},
                                                {"path", "/account"},
                                                {"html", true},
                                                {"body", "<title>Account</title>"}}})
                                      .dump();
    // The "request-log" command writes the fake service's received requests to this file.
    const auto log = home.path() / "requests.jsonl";
    // "origin" prints one line of its own, so seven lines come out: the origin and six dumps.
    // "wait-web" waits for the upgrade page before the dialog is dumped.
    const auto run = runProbe({"origin",
                               "dump",
                               "account-profile " + profileFile.string(),
                               "answers " + answersFile.string(),
                               "sign-in user@example.com secret-password",
                               "dump",
                               "click 账号与会员",
                               "window dialog",
                               "dump",
                               "click 升级",
                               "wait-web",
                               "window dialog",
                               "dump",
                               "navigate /account",
                               "dump",
                               "click 关闭",
                               "request-log " + log.string(),
                               "sign-out",
                               "window conversation",
                               "dump"});
    ASSERT_EQ(run.status, 0) << run.errors;
    ASSERT_EQ(run.lines.size(), 7U) << run.errors;
    // The first line holds only the fake service's origin.
    const std::string origin = json::parse(run.lines[0])["origin"];
    // The fake service listens on loopback, on a port chosen at run time.
    EXPECT_TRUE(origin.starts_with("http://127.0.0.1:")) << origin;
    std::vector<json> dumps;
    // Starting at 1 skips the origin line, so dumps[0] is the first real dump.
    for (std::size_t index = 1; index < run.lines.size(); ++index) {
        dumps.push_back(json::parse(run.lines[index]));
    }

    // Signed out the window shows the account panel in place of the conversation and its header.
    EXPECT_EQ(widgetsShowing(dumps[0], "账号与会员", "label").size(), 1U) << "started signed out";
    EXPECT_TRUE(widgetsShowing(dumps[0], "退出当前账号").empty());
    const json& header = dumps[1];
    ASSERT_EQ(widgetsShowing(header, "Plus", "label").size(), 1U) << header.dump(2);
    EXPECT_EQ(widgetsShowing(header, "Plus", "label")[0]["colour"], "#af52de");
    EXPECT_EQ(widgetsShowing(header, "译者之家", "label").size(), 1U);
    const auto bars = widgetsShowing(header, "文本额度用量", "bar");
    ASSERT_EQ(bars.size(), 1U);
    // 0.95 is used_tokens 95 divided by limit_tokens 100 from teamProfile.
    EXPECT_DOUBLE_EQ(bars[0]["value"].get<double>(), 0.95);
    EXPECT_EQ(bars[0]["tint"], "#ff9500");

    const json& sheet = dumps[2];
    // The sheet opens as the only dialog, 508 wide.
    ASSERT_EQ(sheet["dialogs"].size(), 1U);
    EXPECT_EQ(sheet["dialogs"][0]["title"], "账号与会员");
    EXPECT_EQ(sheet["dialogs"][0]["width"], 508);
    EXPECT_EQ(widgetsShowing(sheet, "退出当前账号", "button").size(), 1U);
    EXPECT_EQ(widgetsShowing(sheet, "文本翻译用量").size(), 1U);

    // The lambda returns the first web widget, or a null json when there is none; both returns
    // deduce json.
    const auto page = [](const json& dump) {
        for (const json& widget : dump.at("widgets")) {
            if (widget["kind"] == "web") {
                return widget;
            }
        }
        return json();
    };
    const json membership = page(dumps[3]);
    ASSERT_FALSE(membership.is_null()) << dumps[3].dump(2);
    EXPECT_EQ(dumps[3]["window"], "会员与升级");
    EXPECT_EQ(membership["url"], origin + "/membership/plans");
    EXPECT_EQ(membership["title"], "Plans");
    EXPECT_EQ(membership["loading"], false);
    // After "navigate /account", the page still shows the plans URL.
    EXPECT_EQ(page(dumps[4])["url"], origin + "/membership/plans") << "/account is refused";

    EXPECT_TRUE(widgetsShowing(dumps[5], "Plus").empty()) << "signed out again";
    EXPECT_EQ(widgetsShowing(dumps[5], "账号与会员", "label").size(), 1U);
    // The whole request log is read into one string.
    std::ifstream lines(log);
    std::string requests((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
    EXPECT_NE(requests.find("/v1/auth/login"), std::string::npos);
    EXPECT_NE(requests.find("/membership/plans"), std::string::npos);
    // The quotes match "/account" only as a complete JSON string value, which confirms the refused
    // page was never requested.
    EXPECT_EQ(requests.find("\"/account\""), std::string::npos);
}

TEST(ShellProbe, TypesIntoTheSignedOutFormAndDumpsTheResetDialogItsAlertAndTheForcedPasswordChange) {
    vexilo::testing::IsolatedHome home;
    // must_change_password is set so that signing in ends at the forced password-change dialog,
    // the last dump.
    json profile = teamProfile();
    profile["must_change_password"] = true;
    const auto profileFile = home.path() / "profile.json";
    std::ofstream(profileFile) << profile.dump();
    const std::string secret = "a-secret-reset-password";
    // "type" finds a field by its placeholder, the part before '='. Everything after '=' is typed
    // as given, including the two leading spaces.
    const auto run =
        runProbe({"type 邮箱=  someone@example.com", "type 密码=" + secret, "click 忘记密码", "window dialog",
                  "type 6位邮件验证码=123456", "type 新密码（至少10个字符）=" + secret, "dump",
                  "click 重置密码", "wait-dialog 密码重置成功", "window dialog", "dump", "click 知道了",
                  "window dialog", "dump", "click 取消", "account-profile " + profileFile.string(),
                  "sign-in user@example.com " + secret, "window dialog", "dump"});
    ASSERT_EQ(run.status, 0) << run.errors;
    ASSERT_EQ(run.lines.size(), 4U) << run.errors;
    for (const std::string& line : run.lines) {
        // The secret is typed twice in the script, yet no dump may contain it.
        EXPECT_EQ(line.find(secret), std::string::npos) << "no password is printed";
    }
    std::vector<json> dumps;
    for (const std::string& line : run.lines) {
        dumps.push_back(json::parse(line));
    }
    // The lambda returns the first widget with the placeholder, or a null json when there is none.
    const auto field = [](const json& dump, const std::string& placeholder) {
        for (const json& widget : dump.at("widgets")) {
            if (widget.value("placeholder", "") == placeholder) {
                return widget;
            }
        }
        return json();
    };

    const json& sheet = dumps[0];
    EXPECT_EQ(sheet["window"], "邮箱重置密码");
    EXPECT_EQ(sheet["geometry"]["width"], 420);
    EXPECT_EQ(widgetsShowing(sheet, "邮箱重置密码", "label").size(), 1U);
    EXPECT_EQ(field(sheet, "已绑定的邮箱")["text"], "  someone@example.com");
    EXPECT_EQ(field(sheet, "6位邮件验证码")["text"], "123456");
    EXPECT_EQ(field(sheet, "新密码（至少10个字符）")["kind"], "password");
    // A password field reports only its length: 23, the byte count of "a-secret-reset-password".
    EXPECT_EQ(field(sheet, "新密码（至少10个字符）")["length"], secret.size());
    for (const char* button : {"发送验证码", "取消", "重置密码"}) {
        ASSERT_EQ(widgetsShowing(sheet, button, "button").size(), 1U) << button;
        EXPECT_EQ(widgetsShowing(sheet, button, "button")[0]["enabled"], true) << button;
    }

    const json& alert = dumps[1];
    EXPECT_EQ(alert["window"], "密码重置成功");
    EXPECT_EQ(widgetsShowing(alert, "密码已重置，请使用新密码重新登录。", "label").size(), 1U)
        << alert.dump(2);
    EXPECT_EQ(widgetsShowing(alert, "知道了", "button").size(), 1U);

    // Dump 2 is the reset sheet again, after "知道了". The loop keeps the last banner it meets.
    const json& outcome = dumps[2];
    json banner;
    for (const json& widget : outcome.at("widgets")) {
        if (widget["kind"] == "banner") {
            banner = widget;
        }
    }
    ASSERT_FALSE(banner.is_null()) << outcome.dump(2);
    EXPECT_EQ(banner["symbol"], "checkmark.circle.fill");
    EXPECT_EQ(widgetsShowing(outcome, "密码重置成功", "label").size(), 1U);
    // After a successful reset, the new-password field is empty and the reset button is disabled.
    EXPECT_EQ(field(outcome, "新密码（至少10个字符）")["length"], 0);
    EXPECT_EQ(widgetsShowing(outcome, "重置密码", "button")[0]["enabled"], false);

    const json& forced = dumps[3];
    EXPECT_EQ(forced["window"], "请修改初始／重置密码");
    EXPECT_EQ(widgetsShowing(forced, "请修改初始／重置密码", "label").size(), 1U);
    // The forced change dialog starts with both buttons disabled.
    EXPECT_EQ(widgetsShowing(forced, "取消", "button")[0]["enabled"], false);
    EXPECT_EQ(widgetsShowing(forced, "确认修改", "button")[0]["enabled"], false);
    EXPECT_EQ(field(forced, "当前密码")["kind"], "password");
}

TEST(ShellProbe, ManagesTheTeamThroughAMemberMenuAndItsConfirmation) {
    vexilo::testing::IsolatedHome home;
    vexilo::testing::ScopedEnvironment asan{"ASAN_OPTIONS", "detect_leaks=1:new_delete_type_mismatch=0"};
    vexilo::testing::ScopedEnvironment lsan{"LSAN_OPTIONS", VEXILO_WEBENGINE_LEAK_OPTIONS};
    const auto profileFile = home.path() / "profile.json";
    std::ofstream(profileFile) << teamProfile().dump();
    // The member object is reused as the second entry of the team's member list.
    const json member = {
        {"user_id", "probe-2"}, {"email", "member@example.com"}, {"role", "member"}, {"enabled", true}};
    // The third member has a null email and is disabled, which gives the two labels checked on the
    // page.
    const json team = {
        {"organization_id", "o1"},
        {"name", "译者之家"},
        {"role", "owner"},
        {"member_count", 3},
        {"seat_limit", 10},
        {"admin_count", 0},
        {"members",
         json::array(
             {{{"user_id", "probe-1"}, {"email", "owner@example.com"}, {"role", "owner"}, {"enabled", true}},
              member,
              {{"user_id", "probe-3"}, {"email", nullptr}, {"role", "member"}, {"enabled", false}}})}};
    const auto teamFile = home.path() / "team.json";
    std::ofstream(teamFile) << team.dump();
    // "manage 2" picks the third member, counting from zero: the confirmation names the row
    // without an email. "wait-team" waits for the team page to reload.
    const auto run =
        runProbe({"account-profile " + profileFile.string(), "team " + teamFile.string(),
                  "sign-in user@example.com secret-password", "settings", "click Team管理", "wait-team",
                  "dump", "manage 2", "window team-menu", "dump", "menu-item 移除成员", "window dialog",
                  "dump", "click 确认", "wait-team", "window settings", "dump"});
    ASSERT_EQ(run.status, 0) << run.errors;
    ASSERT_EQ(run.lines.size(), 4U) << run.errors;
    const json page = json::parse(run.lines[0]);
    // The seat label shows member_count over seat_limit, here 3 of 10.
    EXPECT_EQ(widgetsShowing(page, "3 / 10 席", "label").size(), 1U) << page.dump(2);
    EXPECT_EQ(widgetsShowing(page, "成员 · 已停用", "label").size(), 1U);
    EXPECT_EQ(widgetsShowing(page, "未绑定邮箱", "label").size(), 1U);
    EXPECT_EQ(widgetsShowing(page, "管理").size(), 2U) << "the owner's row has none";

    const json menu = json::parse(run.lines[1]);
    // The whole menu is compared, including order and fields; only removal is enabled.
    EXPECT_EQ(menu["widgets"], json::parse(R"([
        {"kind": "menu-item", "text": "设为管理员", "enabled": false},
        {"kind": "menu-item", "text": "转让主管理员", "enabled": false},
        {"kind": "separator"},
        {"kind": "menu-item", "text": "移除成员", "enabled": true}])"))
        << menu.dump(2);

    const json dialog = json::parse(run.lines[2]);
    EXPECT_EQ(dialog["window"], "移除成员");
    EXPECT_EQ(widgetsShowing(dialog, "未绑定邮箱 将离开Team并失去Team授予的会员权益。", "label").size(), 1U)
        << dialog.dump(2);
    EXPECT_EQ(widgetsShowing(dialog, "确认", "button").size(), 1U);
    EXPECT_EQ(widgetsShowing(dialog, "取消", "button").size(), 1U);

    const json after = json::parse(run.lines[3]);
    // After the removal is confirmed, the count drops to 2 of 10 and the member without an email
    // is gone.
    EXPECT_EQ(widgetsShowing(after, "2 / 10 席", "label").size(), 1U) << after.dump(2);
    EXPECT_TRUE(widgetsShowing(after, "未绑定邮箱", "label").empty());
    EXPECT_EQ(widgetsShowing(after, "Team信息已更新。", "label").size(), 1U);
}

TEST(ShellProbe, WaitsForARefusedSignInKeepsTrailingSpacesAndPressesKeys) {
    // The login is refused with 401 and an invalid_credentials code after a delay of 300.
    // "wait-account" waits for that reply.
    const json refusal{{"method", "POST"},
                       {"path", "/v1/auth/login"},
                       {"status", 401},
                       {"body", {{"error", {{"code", "invalid_credentials"}}}}},
                       {"delay", 300}};
    // Here "answers" gets the JSON text itself, a single object, instead of a file path. The email
    // is typed with two trailing spaces.
    const auto run = runProbe({"type 密码=x", "click 忘记密码", "dump", "key Escape", "dump",
                               "answers " + refusal.dump(), "type 邮箱=user@example.com  ",
                               "type 密码=wrong-password", "click 登录", "wait-account", "dump"});
    ASSERT_EQ(run.status, 0) << run.errors;
    ASSERT_EQ(run.lines.size(), 3U) << run.errors;
    std::vector<json> dumps;
    for (const std::string& line : run.lines) {
        dumps.push_back(json::parse(line));
    }
    // "click 忘记密码" opened exactly one sheet.
    EXPECT_EQ(dumps[0]["dialogs"].size(), 1U) << dumps[0]["dialogs"].dump();
    EXPECT_TRUE(dumps[1]["dialogs"].empty()) << "Escape closed the sheet: " << dumps[1]["dialogs"].dump();
    EXPECT_EQ(widgetsShowing(dumps[2], "邮箱或密码错误。", "label").size(), 1U) << dumps[2].dump(2);
    bool typed = false;
    for (const json& widget : dumps[2].at("widgets")) {
        // typed becomes true once any widget with the "邮箱" placeholder holds the text with its
        // trailing spaces.
        typed =
            typed || (widget.value("placeholder", "") == "邮箱" && widget["text"] == "user@example.com  ");
    }
    EXPECT_TRUE(typed) << "the trailing spaces are typed too";
}

TEST(ShellProbe, StopsAtALineItCannotFollow) {
    // Each case pairs a script with a part of the message its failing line must produce.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"fly away"}, "unknown command \"fly\""},
        {{"click 开始同译"}, "no visible button"},  // signed out: the button is hidden
        {{"profile signed-in", "choose 火星语"}, "no visible picker offers"},
        {{"place 1 2 3"}, "expected 4 numbers"},
        {{"event local not-json"}, "a JSON object"},
        {{"key Flying"}, "one key name"},
    };
    // Each case runs its own probe process.
    for (const auto& [script, message] : cases) {
        const auto run = runProbe(script);
        // On failure, the script's last line, the one expected to fail, is printed.
        EXPECT_EQ(run.status, 1) << script.back();
        EXPECT_NE(run.errors.find(message), std::string::npos) << run.errors;
    }
}

}  // namespace
