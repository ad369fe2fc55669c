/*
 * Runs an AccountController against a loopback service and checks what it requests, publishes and
 * stores. The fixture signs a user in with the clock just past Monday midnight in Prague, where a
 * week counted in UTC would be the wrong one. A test scripts a failure or an answer for a path,
 * calls the controller, lets things settle and compares the state with the requests received.
 * Scripted answers are queued before the call they are meant for. Where a quiet spell may come
 * before the answer, settleUntil waits for the outcome itself.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QSignalSpy>
#include <nlohmann/json.hpp>

#include "app/account/account_controller.h"
#include "app/account/testing/account_controller_harness.h"
#include "tests/support/loopback_account_weekly_overview.h"

namespace velmar {
namespace {

using accounttest::AccountControllerHarness;
using nlohmann::json;
using Scope = std::optional<std::optional<std::string>>;
using Time = std::chrono::system_clock::time_point;

constexpr const char* kPrague = "Europe/Prague";
constexpr const char* kOverviewPath = "/functions/v1/weekly-overview";
constexpr const char* kCountsPath = "/rest/v1/rpc/my_weekly_word_counts";
constexpr const char* kSettingsPath = "/rest/v1/user_settings";
constexpr const char* kDeletePath = "/rest/v1/rpc/delete_my_weekly_overview";

// Builds the instant from UTC calendar fields, so the expected weeks do not depend on the time
// zone of the machine running the tests.
constexpr Time utc(int y, unsigned m, unsigned d, int hour, int minute) {
    using namespace std::chrono;
    return sys_days{year{y} / month{m} / day{d}} + hours{hour} + minutes{minute};
}

// Monday 26 October 2026 at 00:30 in Prague, the first night after the clocks went back; in
// UTC it is still Sunday, in the week that held the change.
constexpr Time kMondayAfterTheChange = utc(2026, 10, 25, 23, 30);
// Mondays one week apart. The first is also "today" on the test clock, which is why it appears
// below both as a week and as the day of an attempt.
constexpr const char* kThisWeek = "2026-10-26";
constexpr const char* kWeekOfTheChange = "2026-10-19";
constexpr const char* kWeekBefore = "2026-10-12";

// The outer optional is filled and the inner one empty: loaded, with no scope chosen. It differs
// from a default Scope, which means not loaded.
const Scope kLoadedWithoutScope = std::optional<std::string>();
const Scope kAll = std::optional<std::string>("all");

class AccountWeeklyOverviewTest : public AccountControllerHarness {
protected:
    // Signed in through a saved session with the weeks counted in Prague; `settled`: after the
    // account load has run its course.
    AccountController& signedIn(const std::string& email = "ana@example.cz", bool settled = true) {
        // The clock is set before the session and the controller are made, so both start from the
        // test's Monday.
        clock.setWallTime(kMondayAfterTheChange);
        // Thirty days outlast the days that the tests move the clock, so token expiry does not mix
        // into their requests.
        service.setAccessTokenLifetime(std::chrono::hours(24 * 30));
        user = sessionFor(email);
        // The session is stored before restoreSession, which is to find it.
        storeSession(user);
        auto& controller = make();
        registerThisMac(user);
        // Set before the restore, because the account load runs an automatic pass of its own and
        // must already count weeks in Prague.
        controller.setWeekTimeZone(kPrague);
        controller.restoreSession();
        // Without settling, a test can act ahead of the account load.
        if (settled) settleAccountLoad();
        return controller;
    }

    void setScope(const std::optional<std::string>& scope) {
        // Settling also covers the automatic pass that a saved "all" starts, so its requests are
        // usually in when this returns.
        account->setOverviewScope(scope);
        settle();
    }

    // The week of every overview request so far, in order.
    std::vector<std::string> requestedWeeks() const {
        std::vector<std::string> weeks;
        for (const auto& request : service.requestsTo(kOverviewPath)) weeks.push_back(request.jsonBody()["week_start"].get<std::string>());
        return weeks;
    }

    std::size_t requestCount(const char* path, const char* method) const {
        std::size_t count = 0;
        // Reads and saves of the scope share one path and differ in the method. The comparison
        // adds 1 or 0.
        for (const auto& request : service.requestsTo(path)) count += request.method == method;
        return count;
    }

    // No clock change falls in the days after the start, so 24 hours move Monday 00:30 to Tuesday
    // 00:30 local time.
    void nextDay() { clock.setWallTime(clock.wallNow() + std::chrono::hours(24)); }

    // Built on the base class's service, which exists before the members of this class.
    testsupport::LoopbackAccountWeeklyOverview weekly{service};
    // The account signed in last; each call of signedIn replaces it.
    AuthSession user;
};

TEST_F(AccountWeeklyOverviewTest, AutomaticPassInPragueGeneratesTheFinishedWeekOfTheClockChangeOnly) {
    auto& controller = signedIn();
    // Each week tests one condition: this one has words enough but is not finished, the next has
    // exactly the 8000 needed, and the last is one word short. Only the middle one may be
    // generated.
    weekly.setWeek(user.userID, kThisWeek, 20000, 90);
    weekly.setWeek(user.userID, kWeekOfTheChange, 8000, 40);
    weekly.setWeek(user.userID, kWeekBefore, 7999, 39);
    // The screens follow every published change.
    QSignalSpy overviewsChanged(&controller, &AccountController::overviewsChanged);
    // The spies are made after signedIn has settled, so the exact counts below begin with the
    // change of scope.
    QSignalSpy busyWeeksChanged(&controller, &AccountController::overviewBusyWeeksChanged);
    QSignalSpy errorsChanged(&controller, &AccountController::overviewErrorsChanged);
    QSignalSpy countsChanged(&controller, &AccountController::weekWordCountsChanged);
    QSignalSpy scopeChanged(&controller, &AccountController::overviewScopeChanged);
    QSignalSpy scopeBusyChanged(&controller, &AccountController::overviewScopeBusyChanged);

    setScope("all");
    // The overview follows the counts over the wire: on a loaded machine a quiet spell can fall
    // between the two.
    ASSERT_TRUE(settleUntil([&] {
        const auto overview = controller.overviews().find(kWeekOfTheChange);
        return overview != controller.overviews().end() && overview->second.status == "ready";
    }));
    // Gives a wrongly requested second week time to show up before the requests are compared.
    settle();

    EXPECT_EQ(controller.overviewScope(), kAll);
    const auto counted = service.requestsTo(kCountsPath);
    ASSERT_FALSE(counted.empty());
    // The current week is counted along with the others although it is not generated.
    EXPECT_EQ(counted.back().jsonBody()["p_weeks"], json({kThisWeek, kWeekOfTheChange, kWeekBefore}));
    ASSERT_EQ(requestedWeeks(), std::vector<std::string>{kWeekOfTheChange});
    // No ids were given, and the body then has no field for them.
    EXPECT_EQ(service.requestsTo(kOverviewPath).front().jsonBody(),
              json({{"week_start", kWeekOfTheChange}, {"force", false}}));
    ASSERT_EQ(controller.overviews().size(), 1u);
    EXPECT_EQ(controller.overviews().at(kWeekOfTheChange).status, "ready");
    EXPECT_EQ(controller.weekWordCounts().at(kThisWeek), (WeekWordCount{kThisWeek, 20000, 90}));
    EXPECT_EQ(controller.weekWordCounts().at(kWeekBefore), (WeekWordCount{kWeekBefore, 7999, 39}));
    EXPECT_TRUE(controller.overviewBusyWeeks().empty());
    // The key is the week and the value the day of the attempt, here Monday the 26th.
    EXPECT_EQ(defaults.value("overview-auto-tried:" + user.userID), json({{kWeekOfTheChange, kThisWeek}}));
    EXPECT_EQ(controller.autoTriedWeeks(), (std::map<std::string, std::string>{{kWeekOfTheChange, kThisWeek}}));
    // Once on and once off: the save is the one scope request here.
    EXPECT_EQ(scopeBusyChanged.count(), 2);
    // One week became busy and then free; a second generated week would raise this to four.
    EXPECT_EQ(busyWeeksChanged.count(), 2);
    EXPECT_GE(scopeChanged.count(), 1);
    // The pass publishes its counts, and the loaded overview then brings its own word figure.
    EXPECT_GE(countsChanged.count(), 2);
    EXPECT_GE(overviewsChanged.count(), 1);
    // Clearing an error emits the signal even when there was none. The lower bounds leave room for
    // such repeated publishing.
    EXPECT_GE(errorsChanged.count(), 1);
}

TEST_F(AccountWeeklyOverviewTest, AutomaticPassTriesAWeekOnceADayAndRegeneratesOnlyADraft) {
    auto& controller = signedIn();
    weekly.setWeek(user.userID, kWeekOfTheChange, 9000, 40);
    // Queued before the scope is saved, because saving "all" starts the pass that should lose its
    // connection.
    service.dropNext(kOverviewPath);
    setScope("all");
    ASSERT_EQ(requestedWeeks().size(), 1u);
    // A lost connection is a transport error, so the fixed message is shown in place of the
    // error's own text.
    EXPECT_EQ(controller.overviewErrors().at(kWeekOfTheChange), AccountController::overviewSlowMessage);

    // The steps build on one another and the request counts add up. On the 26th the first request
    // has failed and no other follows; on the 27th the second brings a draft; on the 28th the
    // third brings a ready overview; on the 29th nothing is asked.
    struct Step {
        const char* what;
        bool nextDay;
        std::optional<json> reply;  // a scripted answer; none: the service's own
        std::size_t requests;       // overview requests so far
        std::optional<std::string> status;
    } const steps[] = {
        {"a failed attempt counts as tried that day", false, std::nullopt, 1, std::nullopt},
        {"the next day it is tried again and comes back a draft", true,
         json{{"eligible", true}, {"status", "draft"}, {"weekStart", kWeekOfTheChange}}, 2, "draft"},
        {"the draft is not tried twice on one day", false, std::nullopt, 2, "draft"},
        {"the draft is regenerated the day after", true, std::nullopt, 3, "ready"},
        {"a ready overview stays", true, std::nullopt, 3, "ready"},
    };
    for (const Step& step : steps) {
        if (step.nextDay) nextDay();
        // Despite its name the call serves here to script a successful answer, with status 200.
        if (step.reply) service.failNext(kOverviewPath, 200, *step.reply);
        controller.autoGenerateWeeklyOverviews();
        settle();
        EXPECT_EQ(requestedWeeks().size(), step.requests) << step.what;
        const auto overview = controller.overviews().find(kWeekOfTheChange);
        EXPECT_EQ(overview == controller.overviews().end() ? std::nullopt : overview->second.status, step.status)
            << step.what;
        // The error of the dropped request stays until the first successful load clears it, so
        // error and overview are not seen together.
        EXPECT_EQ(controller.overviewErrors().contains(kWeekOfTheChange), !step.status) << step.what;
    }
}

TEST_F(AccountWeeklyOverviewTest, AutomaticPassWithoutTheScopeAllAsksForNoOverview) {
    // Ahead of the account load's own pass, which would read the scope first.
    auto& controller = signedIn("ana@example.cz", false);
    weekly.setWeek(user.userID, kWeekOfTheChange, 9000, 40);
    // The read of the scope fails: no scope, and nothing to show for it.
    service.failNext(kSettingsPath, 500, json{{"message", "down"}});
    controller.autoGenerateWeeklyOverviews();
    settle();
    // The failed read is published as loaded without a scope, so a later pass ends there without
    // reading it again.
    EXPECT_EQ(controller.overviewScope(), kLoadedWithoutScope);
    EXPECT_TRUE(controller.overviewErrors().empty());

    setScope(std::nullopt);
    controller.autoGenerateWeeklyOverviews();
    settle();
    EXPECT_TRUE(requestedWeeks().empty());
    // The pass ends at the scope, before it would ask for counts.
    EXPECT_TRUE(service.requestsTo(kCountsPath).empty());
}

TEST_F(AccountWeeklyOverviewTest, ChangingTheScopePublishesItAndOnlyAllStartsAPass) {
    auto& controller = signedIn();
    // Whatever the account load left published; the failed save must not change it.
    const Scope before = controller.overviewScope();

    service.failNext(kSettingsPath, 500, json{{"message", "down"}});
    setScope("all");
    EXPECT_EQ(controller.overviewScope(), before);
    EXPECT_TRUE(controller.overviewErrors().contains("scope"));
    EXPECT_FALSE(controller.overviewScopeBusy());

    struct Case {
        std::optional<std::string> scope;
        Scope published;
        std::size_t passes;  // word-count loads so far
    } const cases[] = {
        {std::nullopt, kLoadedWithoutScope, 0},
        {"all", kAll, 1},
    };
    // The cases run in order on one controller, so passes is a running total.
    for (const Case& c : cases) {
        controller.setOverviewScope(c.scope);
        // The flag is set within the call, before any answer, which is what lets the next line be
        // refused.
        EXPECT_TRUE(controller.overviewScopeBusy());
        controller.setOverviewScope(c.scope);  // dropped while the first runs
        settle();
        EXPECT_EQ(controller.overviewScope(), c.published) << c.scope.value_or("none");
        EXPECT_FALSE(controller.overviewErrors().contains("scope"));
        EXPECT_FALSE(controller.overviewScopeBusy());
        // A pass under "all" asks for counts before anything else, so the number of count requests
        // shows how many passes got beyond the scope.
        EXPECT_EQ(service.requestsTo(kCountsPath).size(), c.passes) << c.scope.value_or("none");
        // Clearing the scope stores an explicit null in the row.
        EXPECT_EQ(service.rows("user_settings", user.userID).front()["overview_scope"],
                  c.scope ? json(*c.scope) : json(nullptr));
    }
    // The failed save and one for each case; the two repeated calls sent nothing.
    EXPECT_EQ(requestCount(kSettingsPath, "PATCH"), 3u);
}

TEST_F(AccountWeeklyOverviewTest, LoadingTheScopeKeepsAnEarlierErrorAndDropsASecondRequest) {
    auto& controller = signedIn();
    service.failNext(kSettingsPath, 500, json{{"message", "down"}});
    controller.loadOverviewScope();
    settle();
    const std::string failure = controller.overviewErrors().at("scope");

    // Written through the client directly, so the service has a new scope while the controller
    // still holds its old state and error.
    controller.client()->setOverviewScope(user, "all");
    // Taken after the failed read, so that only the reads below are measured.
    const std::size_t reads = requestCount(kSettingsPath, "GET");
    controller.loadOverviewScope();
    EXPECT_TRUE(controller.overviewScopeBusy());
    controller.loadOverviewScope();
    settle();
    // Two calls, one more read: the second found the flag set.
    EXPECT_EQ(requestCount(kSettingsPath, "GET"), reads + 1);
    EXPECT_EQ(controller.overviewScope(), kAll);
    // The read succeeded and published "all", yet the message under "scope" is still the first
    // one.
    EXPECT_EQ(controller.overviewErrors().at("scope"), failure);
    EXPECT_FALSE(controller.overviewScopeBusy());
}

TEST_F(AccountWeeklyOverviewTest, AfterADictationThisWeekIsGeneratedOnceWhenItQualifies) {
    // What has already happened to the account before the dictation is reported.
    enum class Before { nothing, nudgedThisWeek, nudgedLastWeek, failedThisWeek, scopeOff };
    struct Case {
        const char* what;
        long words;
        Before before;
        bool generates;
    } const cases[] = {
        {"exactly 8000 words", 8000, Before::nothing, true},
        {"7999 words", 7999, Before::nothing, false},
        {"the overview switched off", 9000, Before::scopeOff, false},
        {"already nudged this week", 9000, Before::nudgedThisWeek, false},
        {"nudged only last week", 9000, Before::nudgedLastWeek, true},
        {"an earlier failure for this week", 9000, Before::failedThisWeek, false},
    };
    int person = 0;
    for (const Case& c : cases) {
        // A new address for each case gives a new user ID, so no nudge record carries over from
        // the case before.
        auto& controller = signedIn("clovek" + std::to_string(++person) + "@example.cz");
        // The service holds 9000 words in every case. Only the figure passed to the nudge varies,
        // so a refusal at 7999 comes from the controller.
        weekly.setWeek(user.userID, kThisWeek, 9000, 40);
        // The pass started by "all" does not touch this week, because it is the current one.
        setScope(c.before == Before::scopeOff ? std::nullopt : std::optional<std::string>("all"));
        const std::string nudgedKey = "overview-nudged:" + user.userID;
        if (c.before == Before::nudgedThisWeek) defaults.setValue(nudgedKey, json{{kThisWeek, true}});
        if (c.before == Before::nudgedLastWeek) defaults.setValue(nudgedKey, json{{kWeekOfTheChange, true}});
        if (c.before == Before::failedThisWeek) {
            // Leaves an error under this week without a nudge record, so the error alone has to
            // stop the nudge.
            service.failNext(kOverviewPath, 503, json{{"error", "unavailable"}});
            controller.loadWeeklyOverview(kThisWeek, false);
            settle();
        }
        // The service keeps the requests of earlier cases and of the prepared failure, so only the
        // difference counts.
        const std::size_t asked = requestedWeeks().size();

        controller.maybeNudgeWeeklyOverview(c.words);
        settle();

        EXPECT_EQ(requestedWeeks().size() - asked, c.generates ? 1u : 0u) << c.what;
        EXPECT_EQ(controller.overviews().contains(kThisWeek), c.generates) << c.what;
        // The record is there if the nudge ran or if the case stored it beforehand. Last week's
        // record neither blocks this week nor counts for it.
        EXPECT_EQ(controller.nudgedWeeks().contains(kThisWeek),
                  c.generates || c.before == Before::nudgedThisWeek)
            << c.what;
        if (c.generates) {
            EXPECT_EQ(requestedWeeks().back(), kThisWeek) << c.what;
            // The week is done: another dictation asks nothing more.
            controller.maybeNudgeWeeklyOverview(c.words + 500);
            settle();
            EXPECT_EQ(requestedWeeks().size() - asked, 1u) << c.what;
        }
    }
}

TEST_F(AccountWeeklyOverviewTest, AFailedNudgeLeavesItsErrorAndTheWeekCountsAsDone) {
    auto& controller = signedIn();
    setScope("all");
    service.dropNext(kOverviewPath);
    controller.maybeNudgeWeeklyOverview(9000);
    settle();
    EXPECT_EQ(controller.overviewErrors().at(kThisWeek), AccountController::overviewSlowMessage);
    // The record was written before the request went out, so losing the connection does not undo
    // it.
    EXPECT_EQ(defaults.value("overview-nudged:" + user.userID), json({{kThisWeek, true}}));

    controller.maybeNudgeWeeklyOverview(12000);
    settle();
    // Both the error and the stored record hold the second nudge back.
    EXPECT_EQ(requestedWeeks().size(), 1u);
}

TEST_F(AccountWeeklyOverviewTest, EachWeekKeepsTheErrorOfItsOwnLoad) {
    auto& controller = signedIn();
    // Without the scope "all" the service refuses with its own reason.
    controller.loadWeeklyOverview(kWeekBefore, false);
    settle();
    setScope("all");
    // Stored only after the scope was saved and its pass had settled. Set earlier, the week would
    // have been generated by that pass and the request list below would differ.
    weekly.setWeek(user.userID, kWeekOfTheChange, 9000, 40);
    service.dropNext(kOverviewPath);
    controller.loadWeeklyOverview(kWeekOfTheChange, false);
    settle();
    // Two loads failed for different reasons, and each message stands under its own week.
    EXPECT_EQ(controller.overviewErrors(),
              (std::map<std::string, std::string>{
                  {kWeekBefore, "Nejdřív vyberte, které diktáty smí souhrn použít."},
                  {kWeekOfTheChange, std::string(AccountController::overviewSlowMessage)},
              }));
    EXPECT_TRUE(controller.overviews().empty());

    // A regeneration clears the week's error at once; the week is then busy and a second
    // request for it, forced or not, is dropped.
    controller.loadWeeklyOverview(kWeekOfTheChange, true);
    // Checked before settling: the error goes and the busy mark comes within the call itself.
    EXPECT_FALSE(controller.overviewErrors().contains(kWeekOfTheChange));
    EXPECT_TRUE(controller.overviewBusyWeeks().contains(kWeekOfTheChange));
    controller.loadWeeklyOverview(kWeekOfTheChange, true);
    controller.loadWeeklyOverview(kWeekOfTheChange, false);
    settle();
    // The two failed loads and one regeneration; the two calls made while the week was busy left
    // no request.
    EXPECT_EQ(requestedWeeks(), (std::vector<std::string>{kWeekBefore, kWeekOfTheChange, kWeekOfTheChange}));
    EXPECT_EQ(service.requestsTo(kOverviewPath).back().jsonBody()["force"], true);
    EXPECT_EQ(controller.overviews().at(kWeekOfTheChange).status, "ready");
    // Success clears the error of its own week only.
    EXPECT_EQ(controller.overviewErrors(),
              (std::map<std::string, std::string>{{kWeekBefore, "Nejdřív vyberte, které diktáty smí souhrn použít."}}));
    EXPECT_TRUE(controller.overviewBusyWeeks().empty());
}

TEST_F(AccountWeeklyOverviewTest, ALoadedOverviewUpdatesTheWeeksWordsOnlyWhenItCarriesThem) {
    auto& controller = signedIn();
    // The replies run from both word figures to none. The expected values show the order of
    // choice: words before wordsUsed, entriesTotal before entriesUsed, and 0 entries when neither
    // is given.
    struct Case {
        const char* what;
        json reply;
        WeekWordCount expected;
    } const cases[] = {
        {"words and both entry counts",
         {{"eligible", true}, {"words", 9000}, {"wordsUsed", 8100}, {"entriesTotal", 42}, {"entriesUsed", 40}},
         {kWeekBefore, 9000, 42}},
        {"words used and entries used", {{"eligible", true}, {"wordsUsed", 8100}, {"entriesUsed", 40}},
         {kWeekBefore, 8100, 40}},
        {"words used without entries", {{"eligible", true}, {"wordsUsed", 8100}}, {kWeekBefore, 8100, 0}},
        {"no word figure", {{"eligible", true}, {"entriesTotal", 7}}, {kWeekBefore, 5000, 20}},
    };
    for (const Case& c : cases) {
        // Puts the count back to 5000 words and 20 entries before each reply, so a value left by
        // the case before cannot pass for the expected one.
        weekly.setWeek(user.userID, kWeekBefore, 5000, 20);
        controller.loadWeeklyWordCounts({kWeekBefore});
        // Waits for the reply itself: under a loaded machine it can come after a quiet spell.
        const WeekWordCount reloaded{kWeekBefore, 5000, 20};
        ASSERT_TRUE(settleUntil([&] {
            const auto& counts = controller.weekWordCounts();
            return counts.contains(kWeekBefore) && counts.at(kWeekBefore) == reloaded;
        })) << c.what;

        service.failNext(kOverviewPath, 200, c.reply);
        controller.loadWeeklyOverview(kWeekBefore, true);
        // The busy mark is removed after the result has been applied, so once it is gone the
        // counts below are final.
        ASSERT_TRUE(settleUntil([&] { return !controller.overviewBusyWeeks().contains(kWeekBefore); })) << c.what;
        EXPECT_TRUE(controller.overviews().contains(kWeekBefore)) << c.what;
        // In the last case the entry total of 7 is ignored as well: without a word figure the
        // whole count stays at 5000 and 20.
        EXPECT_EQ(controller.weekWordCounts().at(kWeekBefore), c.expected) << c.what;
    }
}

TEST_F(AccountWeeklyOverviewTest, WordCountsMergeByTheirOwnWeekAndAFailureStaysUnderCounts) {
    auto& controller = signedIn();
    weekly.setWeek(user.userID, kWeekBefore, 3000, 10);
    weekly.setWeek(user.userID, kWeekOfTheChange, 4000, 12);
    controller.loadWeeklyWordCounts({kWeekBefore, kWeekOfTheChange});
    settle();
    // Fails one request only; the counts merged before must survive it.
    service.failNext(kCountsPath, 500, json{{"message", "down"}});
    controller.loadWeeklyWordCounts({kWeekBefore});
    settle();
    ASSERT_TRUE(controller.overviewErrors().contains("counts"));
    const std::string failure = controller.overviewErrors().at("counts");

    // The service answers for a week other than the one asked: it is kept under its own.
    service.failNext(kCountsPath, 200, json::array({{{"week_start", kThisWeek}, {"words", 100}, {"entries", 1}}}));
    controller.loadWeeklyWordCounts({kWeekBefore});
    settle();
    // The week that was asked for keeps its 3000 words because the answer did not name it, and the
    // answered week is added beside it.
    EXPECT_EQ(controller.weekWordCounts(), (std::map<std::string, WeekWordCount>{
                                               {kWeekBefore, {kWeekBefore, 3000, 10}},
                                               {kWeekOfTheChange, {kWeekOfTheChange, 4000, 12}},
                                               {kThisWeek, {kThisWeek, 100, 1}},
                                           }));
    // A later success does not remove the message under "counts".
    EXPECT_EQ(controller.overviewErrors().at("counts"), failure);
}

TEST_F(AccountWeeklyOverviewTest, DeletingRemovesOneWeekOrAllAndKeepsFailuresByWeekOrUnderDelete) {
    auto& controller = signedIn();
    setScope("all");
    // The words are stored after the scope's pass has settled, so the overviews come from these
    // three loads alone. The loads may overlap because each week has its own busy mark.
    for (const char* week : {kWeekBefore, kWeekOfTheChange, kThisWeek}) {
        weekly.setWeek(user.userID, week, 9000, 40);
        controller.loadWeeklyOverview(week, false);
    }
    settle();
    ASSERT_EQ(controller.overviews().size(), 3u);

    // A deletion marks nothing busy: each step waits for its own outcome.
    service.failNext(kDeletePath, 500, json{{"message", "down"}});
    controller.deleteWeeklyOverview(std::string(kWeekBefore));
    EXPECT_TRUE(settleUntil([&] { return controller.overviewErrors().contains(kWeekBefore); }));
    // Queued only after the first failure has been seen, so each scripted failure meets the
    // deletion it is meant for.
    service.failNext(kDeletePath, 500, json{{"message", "down"}});
    controller.deleteWeeklyOverview(std::nullopt);
    EXPECT_TRUE(settleUntil([&] { return controller.overviewErrors().contains("delete"); }));
    settle();
    // Nothing is removed here until the service has confirmed the deletion.
    EXPECT_EQ(controller.overviews().size(), 3u);
    EXPECT_TRUE(controller.overviewErrors().contains(kWeekBefore));
    EXPECT_TRUE(controller.overviewErrors().contains("delete"));

    controller.deleteWeeklyOverview(std::string(kWeekBefore));
    EXPECT_TRUE(settleUntil([&] { return !controller.overviews().contains(kWeekBefore); }));
    settle();
    EXPECT_FALSE(controller.overviews().contains(kWeekBefore));
    EXPECT_EQ(controller.overviews().size(), 2u);
    // The service's copy must be gone too, not just the one the controller shows.
    EXPECT_FALSE(weekly.storedOverview(user.userID, kWeekBefore));

    controller.deleteWeeklyOverview(std::nullopt);
    EXPECT_TRUE(settleUntil([&] { return controller.overviews().empty(); }));
    settle();
    EXPECT_TRUE(controller.overviews().empty());
    EXPECT_FALSE(weekly.storedOverview(user.userID, kThisWeek));
    // Deleting everything sends an empty object, with no week in it.
    EXPECT_EQ(service.requestsTo(kDeletePath).back().jsonBody(), json::object());
}

TEST_F(AccountWeeklyOverviewTest, AnOverviewThatArrivesAfterTheAccountChangedIsDropped) {
    auto& controller = signedIn();
    const AuthSession first = user;
    setScope("all");
    // Set after the pass has settled, so the one overview request is the load below.
    weekly.setWeek(first.userID, kWeekOfTheChange, 9000, 40);

    controller.loadWeeklyOverview(kWeekOfTheChange, false);
    // Makes sure the request has reached the service before the account changes; otherwise the
    // test could pass without any late answer.
    ASSERT_TRUE(service.waitForRequestsTo(kOverviewPath, 1));
    // Another account is adopted before the answer is handled on the main thread.
    const AuthSession bara = sessionFor("bara@example.cz");
    storeSession(bara);
    registerThisMac(bara);
    controller.restoreSession();
    settle();

    ASSERT_NE(controller.session()->userID, first.userID);
    // The service did finish the first user's overview, so the empty state below comes from
    // dropping the answer and not from a failed generation.
    EXPECT_TRUE(weekly.storedOverview(first.userID, kWeekOfTheChange));
    EXPECT_TRUE(controller.overviews().empty());
    EXPECT_FALSE(controller.overviewErrors().contains(kWeekOfTheChange));
    // The week is freed even though its result was dropped.
    EXPECT_TRUE(controller.overviewBusyWeeks().empty());
}

TEST_F(AccountWeeklyOverviewTest, StoredWeekRecordsOfAnotherKindReadAsEmpty) {
    auto& controller = signedIn();
    const std::string tried = "overview-auto-tried:" + user.userID;
    const std::string nudged = "overview-nudged:" + user.userID;
    // The same value is written under both keys and so read once as text and once as flags. In the
    // fifth case a single number among the values empties the map, although the other entry would
    // be valid text.
    struct Case {
        json stored;
        std::size_t triedWeeks;
        std::size_t nudgedWeeks;
    } const cases[] = {
        {"2026-10-19", 0, 0},
        {json::array({kWeekOfTheChange}), 0, 0},
        {{{kWeekOfTheChange, true}}, 0, 1},
        {{{kWeekOfTheChange, kThisWeek}}, 1, 0},
        {{{kWeekOfTheChange, kThisWeek}, {kWeekBefore, 1}}, 0, 0},
        {json::object(), 0, 0},
    };
    for (const Case& c : cases) {
        defaults.setValue(tried, c.stored);
        defaults.setValue(nudged, c.stored);
        EXPECT_EQ(controller.autoTriedWeeks().size(), c.triedWeeks) << c.stored;
        EXPECT_EQ(controller.nudgedWeeks().size(), c.nudgedWeeks) << c.stored;
    }
}

}  // namespace
}  // namespace velmar
