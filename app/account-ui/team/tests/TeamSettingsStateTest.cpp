/*
 * Tests TeamSettingsState against the fake account service: the request each suffix, body and
 * method becomes, and how a reply, a refusal or an undecodable body sets the team, message and
 * failed flag. It also covers when a request is dropped without being sent: while another request
 * runs, when signed out, after a user change, or when a member id would not stay one path segment.
 * The fixture signs in before each test and builds one model on the shared account state. Its
 * perform helper runs one request to completion.
 */
#include <QSignalSpy>
#include <tuple>

#include "AccountViewsFixture.h"
#include "FakeTeamService.h"
#include "WaitUntil.h"
#include "app/account-ui/team/TeamSettingsState.h"

namespace vexilo::accountui::testing {
namespace {

using account::HttpMethod;
using common::JsonObject;
using vexilo::testing::RecordedRequest;
using vexilo::testing::ScriptedAnswer;
using vexilo::testing::waitUntil;

// Left after a successful change; a plain load clears the message instead.
constexpr const char* kUpdated = "Team信息已更新。";

class TeamSettingsStateTest : public AccountViewsTest {
  protected:
    // Each test starts signed in, since a signed-out state sends nothing.
    void SetUp() override { signIn(profileJson()); }

    /// The team requests the service received, as "METHOD path body".
    std::vector<std::string> teamRequests() const {
        std::vector<std::string> lines;
        for (const RecordedRequest& request : service.requests()) {
            // Only team paths are kept, so counts and comparisons ignore any other account
            // request.
            if (request.path.starts_with("/v1/account/team")) {
                // The body is added only when present, so GET and DELETE lines end at the path.
                lines.push_back(request.method + " " + request.path +
                                (request.body.empty() ? "" : " " + request.body));
            }
        }
        return lines;
    }

    void perform(std::string suffix, std::optional<JsonObject> body = std::nullopt,
                 HttpMethod method = HttpMethod::Get) {
        vexilo::testing::runTask(model->perform(std::move(suffix), std::move(body), method));
    }

    vexilo::testing::FakeTeamService teamService{service, signInService};
    // Declared after teamService, so the fake service is set up before the model is made.
    std::shared_ptr<TeamSettingsState> model = TeamSettingsState::make(state);
};

TEST_F(TeamSettingsStateTest, SendsTheSevenRequestsAsGiven) {
    // The suffix is appended to /v1/account/team, and bodies go out as given, surrounding spaces
    // included.
    perform("");
    perform("", JsonObject{{"name", " New name "}}, HttpMethod::Patch);
    perform("/members", JsonObject{{"email", " new@example.com "}}, HttpMethod::Post);
    perform("/members/user-3", JsonObject{{"role", "admin"}}, HttpMethod::Patch);
    perform("/members/user-3", JsonObject{{"role", "member"}}, HttpMethod::Patch);
    perform("/members/user-3", std::nullopt, HttpMethod::Delete);
    perform("/transfer", JsonObject{{"user_id", "user-2"}}, HttpMethod::Post);
    EXPECT_EQ(teamRequests(), (std::vector<std::string>{
                                  "GET /v1/account/team",
                                  R"(PATCH /v1/account/team {"name":" New name "})",
                                  R"(POST /v1/account/team/members {"email":" new@example.com "})",
                                  R"(PATCH /v1/account/team/members/user-3 {"role":"admin"})",
                                  R"(PATCH /v1/account/team/members/user-3 {"role":"member"})",
                                  "DELETE /v1/account/team/members/user-3",
                                  R"(POST /v1/account/team/transfer {"user_id":"user-2"})",
                              }));
    // The model takes the team from each change's reply: the name keeps its spaces, the added
    // member comes last, and after the transfer the user's own role is member.
    ASSERT_TRUE(model->team());
    EXPECT_EQ(model->team()->name, " New name ");
    EXPECT_EQ(model->team()->role, "member");
    EXPECT_EQ(model->team()->members.back().email, " new@example.com ");
    EXPECT_EQ(model->message(), kUpdated);
    EXPECT_FALSE(model->failed());
    EXPECT_FALSE(model->busy());
}

TEST_F(TeamSettingsStateTest, OutcomesOfLoadChangeAndRefusal) {
    // A 503 leaves no team, sets failed and shows the connection text.
    service.answer("GET", "/v1/account/team", ScriptedAnswer::error(503, "service_unavailable"));
    perform("");
    EXPECT_FALSE(model->team());
    EXPECT_TRUE(model->failed());
    EXPECT_EQ(model->message(), "无法连接账号服务，请检查网络或稍后重试。");

    teamService.team["name"] = "Loaded";
    service.route("GET", "/v1/account/team", [this](const RecordedRequest&) {
        return ScriptedAnswer::json(200, {{"team", teamService.team}});
    });
    perform("");
    ASSERT_TRUE(model->team());
    EXPECT_EQ(model->team()->name, "Loaded");
    EXPECT_FALSE(model->failed());
    // A successful load clears the earlier failure text.
    EXPECT_EQ(model->message(), std::nullopt);

    perform("/members/user-3", JsonObject{{"role", "admin"}}, HttpMethod::Patch);
    // The promote reply's team replaces the model's, so adminCount rises from 1 to 2.
    EXPECT_EQ(model->team()->adminCount, 2);
    EXPECT_EQ(model->message(), kUpdated);

    const auto before = model->team();
    const struct {
        std::string code;
        std::string text;
    } refusals[] = {
        {"team_admin_limit", "每个Team最多2名管理员。"},
        {"team_owner_required", "仅主管理员可以转让身份。"},
        {"brand_new_code", "服务请求失败（brand_new_code）。"},
    };
    // Known codes map to their own texts, and an unknown code is shown inside the generic text. In
    // every case the loaded team is kept.
    for (const auto& refusal : refusals) {
        service.answer("PATCH", "/v1/account/team/members/user-4", ScriptedAnswer::error(400, refusal.code));
        perform("/members/user-4", JsonObject{{"role", "admin"}}, HttpMethod::Patch);
        EXPECT_TRUE(model->failed()) << refusal.code;
        EXPECT_EQ(model->message(), refusal.text);
        EXPECT_EQ(model->team(), before);
    }
}

TEST_F(TeamSettingsStateTest, AReplyThatDoesNotDecodeKeepsTheTeam) {
    perform("");
    const auto before = model->team();
    ASSERT_TRUE(before);
    // One reply has no team, the other a team whose name is a number; both fail to decode and
    // leave the earlier team in place.
    for (const nlohmann::json& reply :
         {nlohmann::json{{"ok", true}}, nlohmann::json{{"team", {{"name", 1}}}}}) {
        service.answer("GET", "/v1/account/team", ScriptedAnswer::json(200, reply));
        perform("");
        EXPECT_TRUE(model->failed());
        EXPECT_EQ(model->message(), "未能读取数据，因为它的格式不正确。");
        EXPECT_EQ(model->team(), before);
    }
}

TEST_F(TeamSettingsStateTest, DroppedWhileBusyOrSignedOut) {
    // The failed load leaves a message, so a second request that was not dropped would change it
    // and show in the spy.
    service.answer("GET", "/v1/account/team", ScriptedAnswer::error(400, "team_not_found"));
    perform("");
    ASSERT_TRUE(model->failed());

    teamService.team["name"] = "Held";
    service.answer("GET", "/v1/account/team",
                   ScriptedAnswer{.status = 200,
                                  .body = nlohmann::json{{"team", teamService.team}}.dump(),
                                  .delay = std::chrono::milliseconds(300)});
    // The task is held so the delayed GET keeps the model busy while the PATCH is tried.
    auto held = model->perform("");
    ASSERT_TRUE(model->busy());
    QSignalSpy messages(model.get(), &TeamSettingsState::messageChanged);
    perform("", JsonObject{{"name", "x"}}, HttpMethod::Patch);  // dropped, not queued
    EXPECT_EQ(messages.count(), 0);
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    EXPECT_EQ(model->team()->name, "Held");
    // Only the failed GET and the held GET reached the service; the dropped PATCH sent nothing.
    EXPECT_EQ(teamRequests().size(), 2U);

    // Once signed out, perform sends no request, does not turn busy and keeps the last team.
    vexilo::testing::runTask(state.logout());
    const auto requests = service.requests().size();
    perform("");
    EXPECT_EQ(service.requests().size(), requests);
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(model->team()->name, "Held");
}

TEST_F(TeamSettingsStateTest, StaysBusyUntilTheProfileIsReloaded) {
    perform("");
    // Seen when the reloaded profile lands: the notice and the new team show while the state is still busy.
    std::vector<std::tuple<bool, std::optional<std::string>, std::string>> seen;
    // Records the model at the moment the reloaded profile arrives.
    QObject::connect(&state, &PlatformAccountState::profileChanged, model.get(),
                     [&] { seen.emplace_back(model->busy(), model->message(), model->team()->name); });
    // Changing the plan makes the reload visible afterwards in state.profile().
    signInService.profile["plan"] = "pro";
    perform("", JsonObject{{"name", "Renamed"}}, HttpMethod::Patch);
    // One profile change during the rename, seen while the model is still busy with the new name
    // and message; busy clears only after it.
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0], std::make_tuple(true, std::optional<std::string>(kUpdated), std::string("Renamed")));
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(state.profile()->plan, "pro");
}

TEST_F(TeamSettingsStateTest, AnotherUserBeforeSendingEndsWithTheAccountChangedText) {
    perform("");
    const auto before = model->team();
    // The client signs in as another user the state has not seen yet.
    signInService.profile = profileJson("user-9");
    ASSERT_TRUE(vexilo::testing::runTask(account->login("other@example.com", "correct horse battery")));
    const auto requests = teamRequests().size();
    perform("/members/user-3", std::nullopt, HttpMethod::Delete);
    // No team request is sent; the model fails with the account-changed text and keeps its team.
    EXPECT_EQ(teamRequests().size(), requests);
    EXPECT_TRUE(model->failed());
    EXPECT_EQ(model->message(), "账号已切换，本次结果已丢弃。");
    EXPECT_EQ(model->team(), before);
}

TEST_F(TeamSettingsStateTest, AnotherUserShownWhileTheReplyIsHeldDropsItSilently) {
    service.answer("GET", "/v1/account/team", ScriptedAnswer::error(400, "team_not_found"));
    perform("");
    ASSERT_TRUE(model->failed());
    // Long enough for the refresh below; the hold only keeps the reply back, nothing waits on its length.
    service.answer("GET", "/v1/account/team",
                   ScriptedAnswer{.status = 200,
                                  .body = nlohmann::json{{"team", teamService.team}}.dump(),
                                  .delay = std::chrono::seconds(3)});
    auto held = model->perform("");
    // Waits until the held GET has reached the service, so the user change happens while its reply
    // is held back.
    ASSERT_TRUE(waitUntil([&] { return teamRequests().size() == 2; }));
    publish(profileJson("user-9"));
    ASSERT_EQ(state.profile()->userId, "user-9");
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }));
    // The held reply is dropped: no team, failed still set, and no message shown.
    EXPECT_FALSE(model->team());
    EXPECT_TRUE(model->failed());
    EXPECT_EQ(model->message(), std::nullopt);
}

TEST_F(TeamSettingsStateTest, AMemberIdStaysOnePathSegment) {
    perform("");
    // Ids with ?, #, %, a space or non-ASCII text each succeed, and the recorded path ends with
    // the id as given.
    for (const std::string id : {"a?b", "a#b", "100%", "a b", "成员"}) {
        teamService.team["members"].push_back(
            {{"user_id", id}, {"email", nullptr}, {"role", "member"}, {"enabled", true}});
        perform("/members/" + id, std::nullopt, HttpMethod::Delete);
        EXPECT_FALSE(model->failed()) << id << ": " << model->message().value_or("");
        EXPECT_EQ(teamRequests().back(), "DELETE /v1/account/team/members/" + id);
    }
    const auto requests = service.requests().size();
    // Empty and dot segments, or ids with a slash, are refused before sending, with
    // invalid_request and busy cleared; the count check below proves nothing was sent.
    for (const std::string id : {"", ".", "..", "a/b", "../transfer"}) {
        perform("/members/" + id, JsonObject{{"role", "admin"}}, HttpMethod::Patch);
        EXPECT_TRUE(model->failed()) << id;
        EXPECT_EQ(model->message(), "服务请求失败（invalid_request）。") << id;
        EXPECT_FALSE(model->busy());
    }
    EXPECT_EQ(service.requests().size(), requests);
}

TEST_F(TeamSettingsStateTest, ARunningRequestOutlivesItsPage) {
    service.answer("GET", "/v1/account/team",
                   ScriptedAnswer{.status = 200,
                                  .body = nlohmann::json{{"team", teamService.team}}.dump(),
                                  .delay = std::chrono::milliseconds(200)});
    std::weak_ptr<TeamSettingsState> watched = model;
    // The task is discarded and the test's pointer reset; the running request alone holds the
    // model until its reply arrives.
    static_cast<void>(model->perform(""));
    model.reset();
    ASSERT_FALSE(watched.expired());
    ASSERT_TRUE(waitUntil([&] { return watched.expired(); }));
}

TEST_F(TeamSettingsStateTest, TenThousandMembersWithLongAndDuplicateEntriesLoad) {
    auto& members = teamService.team["members"];
    const std::string longName(1'000, 'n');
    // Ids repeat every 5,000, so each bulk id appears twice. The first three emails carry 1,000
    // characters and a newline, and every other member is disabled.
    for (int index = 0; index < 10'000; ++index) {
        members.push_back(
            {{"user_id", "bulk-" + std::to_string(index % 5'000)},
             {"email", (index < 3 ? longName + "\n" : "") + std::to_string(index) + "@example.com"},
             {"role", "member"},
             {"enabled", index % 2 == 0}});
    }
    perform("");
    ASSERT_TRUE(model->team()) << model->message().value_or("");
    // The four sample members plus all 10,000 bulk entries, duplicates included.
    EXPECT_EQ(model->team()->members.size(), 10'004U);
    EXPECT_FALSE(model->failed());
}

}  // namespace
}  // namespace vexilo::accountui::testing
