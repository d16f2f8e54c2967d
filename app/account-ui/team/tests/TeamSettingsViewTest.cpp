/*
 * Drives a TeamSettingsView against a scripted fake service and checks what the page shows, which
 * requests it sends and when. Each fixture signs in first, then FakeTeamService answers the team
 * routes from its `team` JSON, so a test edits that JSON before building the page to shape the
 * first load, or reroutes a path to change later answers. The helpers wait for the model to stop
 * being busy, count team requests, collect visible label texts and trigger row menu actions to
 * reach the confirmation box. LargeTeamPageTest puts a 300-member page in a QScrollArea to check
 * that only rows near the view are made, and that scrolling, resizing and Tab reuse or extend
 * them.
 */
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <limits>
#include <map>

#include "AccountViewsFixture.h"
#include "FakeTeamService.h"
#include "WaitUntil.h"
#include "app/account-ui/team/TeamSettingsView.h"

namespace vexilo::accountui::testing {
namespace {

using session::testing::runQueuedEvents;
using session::testing::settle;
using vexilo::testing::RecordedRequest;
using vexilo::testing::ScriptedAnswer;
using vexilo::testing::waitUntil;

class TeamSettingsViewTest : public AccountViewsTest {
  protected:
    // The page is built on `state`, so the sign-in has to happen before any page is made.
    void SetUp() override { signIn(profileJson()); }

    /// A shown page that has finished its first load.
    std::unique_ptr<TeamSettingsView> shownPage() {
        auto page = std::make_unique<TeamSettingsView>(state);
        page->show();
        // EXPECT rather than ASSERT because gtest's ASSERT macros only work in void functions;
        // after a timed-out wait the page is still returned, so later checks report what it shows.
        EXPECT_TRUE(waitUntil([&] { return !page->model().busy(); }));
        // Without this step the row buttons may not exist yet, and manageButtons() would come back
        // short.
        runQueuedEvents();  // the rows in view are made once the page's new size is laid out
        return page;
    }
    int teamRequestCount() const {
        int count = 0;
        for (const RecordedRequest& request : service.requests()) {
            // Every method under the team path counts, so adds, role changes and renames count
            // too; other paths, such as the profile reload under the device path, do not.
            count += request.path.starts_with("/v1/account/team") ? 1 : 0;
        }
        return count;
    }
    static QStringList labelTexts(const QWidget& page) {
        QStringList texts;
        for (const QLabel* label : page.findChildren<QLabel*>()) {
            // isVisibleTo(&page) judges visibility within the page even if the page itself is
            // hidden, so hidden placeholders such as the absent-team line are left out; empty
            // labels are skipped.
            if (label->isVisibleTo(&page) && !label->text().isEmpty()) {
                texts << label->text();
            }
        }
        return texts;
    }
    /// Chooses `title` in the menu of row `row` and answers the dialog.
    QMessageBox* choose(TeamSettingsView& page, int row, const QString& title) {
        // The index counts menu buttons, not members: the main administrator's own row has none,
        // so in the default team button 1 is the second member with a menu.
        QMenu* menu = page.manageButtons().at(row)->menu();
        for (QAction* action : menu->actions()) {
            if (action->text() == title) {
                // If no action matches, nothing is triggered and the caller's null check on the
                // returned box is what catches it, unless a box was already open.
                action->trigger();
            }
        }
        return page.confirmation();
    }
    static QAbstractButton* button(QMessageBox& box, const QString& title) {
        for (QAbstractButton* candidate : box.buttons()) {
            if (candidate->text() == title) {
                return candidate;
            }
        }
        // Null when no button has exactly that text.
        return nullptr;
    }

    // Scripts the team routes on `service` and answers them from its `team` JSON, so editing that
    // JSON before shownPage changes the first load and routes that mutate it change every later
    // answer.
    vexilo::testing::FakeTeamService teamService{service, signInService};
};

TEST_F(TeamSettingsViewTest, TheFirstShowingLoadsAndShowingAgainDoesNot) {
    auto page = shownPage();
    EXPECT_EQ(teamRequestCount(), 1);
    const QStringList texts = labelTexts(*page);
    // The default team fills 4 of 10 seats and has 1 of at most 2 administrators; a disabled
    // member shows its role with the disabled mark, and a member without an address shows the
    // placeholder line.
    EXPECT_TRUE(texts.contains("4 / 10 席"));
    EXPECT_TRUE(texts.contains("管理员 1 / 2"));
    EXPECT_TRUE(texts.contains("成员 · 已停用"));
    EXPECT_TRUE(texts.contains("未绑定邮箱"));
    EXPECT_FALSE(texts.contains("尚未加载Team信息"));
    EXPECT_EQ(page->nameField()->text(), "Vexilo Team");
    // The main administrator's own row has no menu.
    EXPECT_EQ(page->manageButtons().size(), 3);
    // The typed edit should neither survive hiding and showing nor cause a reload: the field
    // returns to the loaded name while the request count stays at one.
    page->nameField()->setText("typed");
    page->hide();
    page->show();
    // Lets any load that showing again might start reach the service before the count is checked.
    settle();
    EXPECT_EQ(teamRequestCount(), 1);
    EXPECT_EQ(page->nameField()->text(), "Vexilo Team");
}

TEST_F(TeamSettingsViewTest, AFailedFirstLoadShowsTheAbsentLineAndTheRedMessage) {
    // The first GET fails with a 404 code that the page maps to the not-in-a-Team message.
    service.answer("GET", "/v1/account/team", ScriptedAnswer::error(404, "team_not_found"));
    // With seat_limit gone, the later successful load shows a dash in place of the limit.
    teamService.team.erase("seat_limit");
    auto page = shownPage();
    QStringList texts = labelTexts(*page);
    EXPECT_TRUE(texts.contains("尚未加载Team信息"));
    EXPECT_TRUE(texts.contains("当前账号未加入Team。"));
    EXPECT_FALSE(page->nameField()->isVisibleTo(page.get()));
    service.route("GET", "/v1/account/team", [this](const RecordedRequest&) {
        return ScriptedAnswer::json(200, {{"team", teamService.team}});
    });
    page->refreshButton()->click();
    // Waiting for a team as well as for idle keeps the wait from passing on the idle state left
    // over from the failed load.
    ASSERT_TRUE(waitUntil([&] { return page->model().team().has_value() && !page->model().busy(); }));
    texts = labelTexts(*page);
    EXPECT_TRUE(texts.contains("4 / — 席"));
    EXPECT_FALSE(texts.contains("尚未加载Team信息"));
}

TEST_F(TeamSettingsViewTest, SaveAndAddEnabling) {
    auto page = shownPage();
    const struct {
        QString name;
        bool enabled;
    } names[] = {{"", false}, {"   ", false}, {"Vexilo Team", false}, {"Vexilo Team ", true}, {"New", true}};
    for (const auto& entry : names) {
        page->nameField()->setText(entry.name);
        EXPECT_EQ(page->saveNameButton()->isEnabled(), entry.enabled) << entry.name.toStdString();
    }
    const struct {
        QString email;
        bool enabled;
    } emails[] = {{"", false}, {"user.example.com", false}, {"@", true}, {" a@b.c ", true}};
    for (const auto& entry : emails) {
        page->emailField()->setText(entry.email);
        EXPECT_EQ(page->addMemberButton()->isEnabled(), entry.enabled) << entry.email.toStdString();
    }
}

TEST_F(TeamSettingsViewTest, AddingEmptiesTheFieldOnlyOnSuccessAndReturnSendsNothing) {
    auto page = shownPage();
    page->emailField()->setText(" new@example.com ");
    // Return in either field sends nothing, so the count still shows only the initial load.
    QTest::keyClick(page->emailField(), Qt::Key_Return);
    page->nameField()->setText("Renamed");
    QTest::keyClick(page->nameField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(teamRequestCount(), 1);

    // A rejected add keeps the typed text as it was, spaces included, and shows the message mapped
    // from the error code.
    service.answer("POST", "/v1/account/team/members", ScriptedAnswer::error(400, "account_already_in_team"));
    page->addMemberButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !page->model().busy(); }));
    EXPECT_EQ(page->emailField()->text(), " new@example.com ");
    EXPECT_TRUE(labelTexts(*page).contains("该账号已属于其它Team。"));

    service.route("POST", "/v1/account/team/members", [this](const RecordedRequest&) {
        // The route changes the shared team JSON, so this answer and any later GET both include
        // the fifth member.
        teamService.team["members"].push_back(
            {{"user_id", "user-5"}, {"email", "new@example.com"}, {"role", "member"}, {"enabled", true}});
        teamService.team["member_count"] = 5;
        return ScriptedAnswer::json(200, {{"team", teamService.team}});
    });
    page->addMemberButton()->click();
    EXPECT_FALSE(page->nameField()->isEnabled());  // the whole page, while busy
    ASSERT_TRUE(waitUntil([&] { return !page->model().busy(); }));
    EXPECT_TRUE(page->nameField()->isEnabled());
    EXPECT_EQ(page->emailField()->text(), "");
    EXPECT_TRUE(labelTexts(*page).contains("Team信息已更新。"));
    EXPECT_TRUE(labelTexts(*page).contains("5 / 10 席"));
}

TEST_F(TeamSettingsViewTest, ConfirmationsShowTheirTextsAndSendOnlyOnConfirm) {
    auto page = shownPage();
    QMessageBox* box = choose(*page, 2, "移除成员");  // the disabled member without address
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "移除成员");
    EXPECT_EQ(box->text(), "未绑定邮箱 将离开Team并失去Team授予的会员权益。");
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->defaultButton()->text(), "确认");
    // Cancelling sends nothing and leaves no pending action behind.
    button(*box, "取消")->click();
    settle();
    EXPECT_EQ(teamRequestCount(), 1);
    EXPECT_FALSE(page->pendingAction());

    box = choose(*page, 1, "设为管理员");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "member@example.com 将获得Team成员管理权限，Team最多2名管理员。");
    button(*box, "确认")->click();
    ASSERT_TRUE(waitUntil([&] { return teamRequestCount() == 2 && !page->model().busy(); }));
    // The team count is two, so the request after the PATCH is not a team request and the PATCH
    // sits second to last.
    const RecordedRequest& sent = service.requests().at(service.requests().size() - 2);
    EXPECT_EQ(sent.method, "PATCH");
    EXPECT_EQ(sent.path, "/v1/account/team/members/user-3");
    EXPECT_EQ(sent.body, R"({"role":"admin"})");
    EXPECT_TRUE(labelTexts(*page).contains("管理员 2 / 2"));
}

TEST_F(TeamSettingsViewTest, APageClosedDuringARequestLeavesTheStateToFinish) {
    auto page = shownPage();
    // The 200 ms delay keeps the save in flight while the page is destroyed.
    service.answer("PATCH", "/v1/account/team",
                   ScriptedAnswer{.status = 200,
                                  .body = nlohmann::json{{"team", teamService.team}}.dump(),
                                  .delay = std::chrono::milliseconds(200)});
    page->nameField()->setText("Closing");
    page->saveNameButton()->click();
    // Profile reloads are counted by the device path before closing; one more afterwards shows
    // that the change reached the state without the page.
    const int refreshes = requestsTo("/v1/account/device");
    page.reset();
    // The change lands in the state, which then has the profile reloaded.
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/v1/account/device") > refreshes; }));
    // Drains what is left in the queue before the fixture tears down.
    settle();
}

TEST_F(TeamSettingsViewTest, OddTeamsShowAsSentWithoutTrouble) {
    // Unusual values: a negative count, the 64-bit extremes, a name with a line break, a
    // thousand-character address, markup in an address, an unknown role, and a second row reusing
    // the id user-3.
    const std::string longText(1'000, 'x');
    teamService.team["name"] = "line\nbreak";
    teamService.team["member_count"] = -3;
    teamService.team["seat_limit"] = std::numeric_limits<std::int64_t>::max();
    teamService.team["admin_count"] = std::numeric_limits<std::int64_t>::min();
    auto& members = teamService.team["members"];
    members.push_back(
        {{"user_id", "user-3"}, {"email", longText + "@example.com"}, {"role", "member"}, {"enabled", true}});
    members.push_back(
        {{"user_id", "user-6"}, {"email", "<b>two\nlines</b>"}, {"role", longText}, {"enabled", true}});
    auto page = shownPage();
    const QStringList texts = labelTexts(*page);
    // The counts are printed in full with no clamping, for example the minimum 64-bit value for
    // the administrator count.
    EXPECT_TRUE(texts.contains("-3 / 9223372036854775807 席"));
    EXPECT_TRUE(texts.contains("管理员 -9223372036854775808 / 2"));
    EXPECT_TRUE(texts.contains(QString::fromStdString(longText + "@example.com")));
    // Plain text: markup in an address is shown, not rendered.
    EXPECT_TRUE(texts.contains("<b>two\nlines</b>"));
    // A duplicate id gets its own row; an unknown role reads as a member with a menu.
    EXPECT_EQ(page->manageButtons().size(), 5);
    EXPECT_EQ(page->nameField()->text(), "line\nbreak");
}

/// A page of many members in a scroll area, as the settings window holds it.
class LargeTeamPageTest : public TeamSettingsViewTest {
  protected:
    // Far more rows than a 400-pixel view can hold, so most members never get a row.
    static constexpr int kMembers = 300;

    void SetUp() override {
        TeamSettingsViewTest::SetUp();
        nlohmann::json members = nlohmann::json::array();
        for (int index = 0; index < kMembers; ++index) {
            members.push_back({{"user_id", "user-" + std::to_string(index)},
                               {"email", "member" + std::to_string(index) + "@example.com"},
                               {"role", index == 0 ? "owner" : "member"},
                               {"enabled", true}});
        }
        // A single two-line address checks that rows size to their content rather than to a fixed
        // height.
        members[5]["email"] = "two\nlines@example.com";
        teamService.team["members"] = members;
        teamService.team["member_count"] = kMembers;
        // setWidget hands ownership to the area, so this raw pointer is never deleted here.
        page = new TeamSettingsView(state);
        // With a resizable widget the page takes the viewport's width, while its height covers all
        // members and drives the scroll bar.
        area.setWidgetResizable(true);
        area.setWidget(page);
        area.resize(520, 400);
        area.show();
        EXPECT_TRUE(waitUntil([&] { return page->model().team() && !page->model().busy(); }));
        settle();
        // Rows are made once the page's size is laid out, which a loaded machine can take a while to reach:
        // then the view shows the first members through the seventh.
        EXPECT_TRUE(waitUntil([&] { return rowsByLabel().contains("member6@example.com"); }));
    }
    /// The member rows made, by the label each shows.
    std::map<QString, const QWidget*> rowsByLabel() const {
        std::map<QString, const QWidget*> rows;
        for (QToolButton* button : page->manageButtons()) {
            const QWidget* row = button->parentWidget();
            // The first QLabel in a row is taken as its address; rows with the same address would
            // fold into one entry.
            rows[row->findChildren<QLabel*>().at(0)->text()] = row;
        }
        return rows;
    }
    /// The lowest row made, or none.
    const QWidget* lowestRow() const {
        const QWidget* lowest = nullptr;
        for (const auto& [label, row] : rowsByLabel()) {
            // Rows are compared by y in the page's coordinates, so the map's alphabetical order
            // does not matter.
            lowest = lowest == nullptr || row->y() > lowest->y() ? row : lowest;
        }
        return lowest;
    }
    /// Whether the lowest row made reaches beyond the view, so Tab can move on into it.
    bool rowsReachBeyondTheView() const {
        const QWidget* lowest = lowestRow();
        // Maps the row's bottom edge into the viewport; at or past the viewport's height means
        // part of the row lies below the view.
        return lowest != nullptr &&
               lowest->mapTo(area.viewport(), QPoint(0, lowest->height())).y() >= area.viewport()->height();
    }
    /// The label of the row whose "管理" button has the focus.
    QString focusedLabel() const {
        // The parent of the focused widget is treated as the row, and an empty string comes back
        // when nothing has focus.
        const QWidget* focused = area.focusWidget();
        const QList<QLabel*> labels =
            focused != nullptr ? focused->parentWidget()->findChildren<QLabel*>() : QList<QLabel*>();
        return labels.isEmpty() ? QString() : labels.first()->text();
    }
    static QString label(int index) {
        return index == 5 ? QStringLiteral("two\nlines@example.com")
                          : QStringLiteral("member%1@example.com").arg(index);
    }

    QScrollArea area;
    TeamSettingsView* page = nullptr;  // owned by the area
};

TEST_F(LargeTeamPageTest, OnlyTheRowsInViewAreMadeAndScrollingShowsTheOthers) {
    std::map<QString, const QWidget*> rows = rowsByLabel();
    // Fewer than 20 rows are made out of 300 members.
    EXPECT_LT(rows.size(), 20U);
    ASSERT_TRUE(rows.contains("member1@example.com"));
    EXPECT_FALSE(rows.contains("member299@example.com"));
    // Rows do not overlap and each has room for its lines.
    const QWidget* twoLines = rows.at("two\nlines@example.com");
    const QWidget* below = rows.at("member6@example.com");
    EXPECT_GE(twoLines->height(), twoLines->sizeHint().height());
    EXPECT_GT(twoLines->height(), below->height());
    // No gap and no overlap: geometry().bottom() is top plus height minus one, so the next row
    // starts one pixel lower.
    EXPECT_EQ(twoLines->geometry().bottom() + 1, below->y());
    // The page keeps room for every member so the scroll range covers them all, even though rows
    // exist only for the visible ones.
    EXPECT_GE(page->height(), kMembers * below->height());

    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    rows = rowsByLabel();
    EXPECT_LT(rows.size(), 20U);
    EXPECT_TRUE(rows.contains("member299@example.com"));
    EXPECT_FALSE(rows.contains("member1@example.com"));
    // The rows made for the first members now show the last ones, with their own menus.
    QMessageBox* box = choose(*page, page->manageButtons().size() - 1, "移除成员");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "member299@example.com 将离开Team并失去Team授予的会员权益。");
    button(*box, "确认")->click();
    ASSERT_TRUE(waitUntil([&] { return teamRequestCount() == 2 && !page->model().busy(); }));
    EXPECT_EQ(service.requests().at(service.requests().size() - 2).path, "/v1/account/team/members/user-299");
    // Lets the rows be rebuilt from the team the removal sent back before they are checked again.
    runQueuedEvents();
    rows = rowsByLabel();
    EXPECT_FALSE(rows.contains("member299@example.com"));
    EXPECT_TRUE(rows.contains("member298@example.com"));
}

TEST_F(LargeTeamPageTest, ATallerViewGetsTheRowsThatComeIntoIt) {
    const std::size_t shown = rowsByLabel().size();
    area.resize(520, 800);
    settle();
    // Both conditions are awaited, because the new viewport height and the extra rows arrive in
    // separate layout passes.
    EXPECT_TRUE(waitUntil([&] { return area.viewport()->height() > 600 && rowsReachBeyondTheView(); }));
    EXPECT_GT(rowsByLabel().size(), shown);
}

TEST_F(LargeTeamPageTest, TabGoesThroughTheRowsInOrderAndScrollsThemIntoView) {
    // From the address field past the disabled "添加成员" to the first row with a menu, then row by row.
    page->emailField()->setFocus();
    // Member 0 is the owner, whose row has no button, so the first Tab lands on member1; 39 Tabs
    // go past the first screenful and force scrolling.
    for (int index = 1; index < 40; ++index) {
        QTest::keyClick(area.focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(focusedLabel().toStdString(), label(index).toStdString());
    }
    EXPECT_GT(area.verticalScrollBar()->value(), 0);
    // A non-empty visible region means the focused button was scrolled into view, not just given
    // focus.
    EXPECT_FALSE(area.focusWidget()->visibleRegion().isEmpty());
    QTest::keyClick(area.focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focusedLabel().toStdString(), label(38).toStdString());
}

}  // namespace
}  // namespace vexilo::accountui::testing
