/*
 * Exercises the keep-awake controller against faked power, daemon and helper services, with time
 * and the main queue moved by hand. A test builds the controller through make(), starts or stops
 * it, then answers the helper's requests by index and drains the queue, because an answer takes
 * effect on the queue and not at the reply. Time passes through the scheduler, which moves the
 * shared clock and fires the 30 s ticker. The controller's callbacks write into the fixture's
 * vectors and counters, so the tests can check how often, with what and in which order it told its
 * owner.
 */
#include "app/controller/keep_awake.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QSignalSpy>

#include "app/stores/app_data_folder.h"
#include "app/support/testing/recording_error_reporter.h"
#include "awake/awake_helper.h"
#include "awake/testing/fake_awake_helper_connection.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"
#include "platform/desktop/logind/inhibitor_power_assertions.h"
#include "platform/desktop/testing/fake_daemon_service.h"
#include "platform/desktop/testing/fake_power_sources.h"
#include "platform/desktop/testing/fake_sleep_inhibitor.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using platform::DaemonServiceStatus;
using Duration = KeepAwakePolicy::Duration;
using StopReason = KeepAwakePolicy::StopReason;

const std::string bundle = "cz.tavrin.test";
// The fake daemon keys its statuses by this name, so it has to equal the one the controller
// derives from the same bundle identifier.
const std::string plist = awake::AwakeHelper::plistName(bundle);

// The controller holds references to these members. Each test keeps it in a local variable, which
// is destroyed before the fixture, so the services outlive it as it requires.
class KeepAwakeTest : public ::testing::Test {
protected:
    // With the helper enabled, start() goes straight to a connection without registering anything.
    // Tests of other states overwrite or clear this entry before they start the mode.
    KeepAwakeTest() { daemon.statuses[plist] = DaemonServiceStatus::enabled; }

    std::unique_ptr<KeepAwake> make() {
        auto keepAwake = std::make_unique<KeepAwake>(
            KeepAwake::Services{assertions, sources, daemon, helper.factory(), reporter, scheduler, clock, queue},
            bundle);
        // The number of helper requests is taken at the moment of the callback, which lets a test
        // prove that the request to restore sleep went out before the owner was told.
        keepAwake->onStopped = [this](std::optional<StopReason> reason) {
            stops.push_back(reason);
            requestsAtStop.push_back(helper.requests().size());
        };
        keepAwake->onNeedsApproval = [this] { ++approvalRequests; };
        keepAwake->onHelperMissing = [this](const KeepAwake::HelperMissingNotice& notice) {
            missingNotices.push_back(notice);
        };
        return keepAwake;
    }

    // Returns the messages in order and checks on the way that every event has the same kind, no
    // fingerprint and no context, so callers need to compare the texts alone.
    std::vector<std::string> reported() const {
        std::vector<std::string> messages;
        for (const auto& event : reporter.events) {
            EXPECT_EQ(event.kind, "keep_awake");
            EXPECT_FALSE(event.fingerprint);
            EXPECT_TRUE(event.context.empty());
            messages.push_back(event.message);
        }
        return messages;
    }

    platform::ManualClock clock;
    // Built on the clock above, and the assertions further down on the inhibitor. Members are
    // constructed in declaration order, so these pairs must keep theirs.
    platform::ManualScheduler scheduler{clock};
    platform::ManualMainQueue queue;
    platform::FakeSleepInhibitor inhibitor;
    platform::InhibitorPowerAssertions assertions{inhibitor};
    platform::FakePowerSources sources;
    platform::FakeDaemonService daemon;
    awake::FakeAwakeHelper helper;
    RecordingErrorReporter reporter;
    std::vector<std::optional<StopReason>> stops;
    std::vector<std::size_t> requestsAtStop;
    int approvalRequests = 0;
    std::vector<KeepAwake::HelperMissingNotice> missingNotices;
};

// Follows one start from end to end: two hours are 7200 s, and the helper gets 7200 + 120 = 7320
// s, so that its own limit cannot run out before the mode does.
TEST_F(KeepAwakeTest, ToggleWhenOffStartsTwoHoursAndTheHelperGetsThemWithGrace) {
    auto keepAwake = make();
    QSignalSpy activeSpy(keepAwake.get(), &KeepAwake::activeChanged);
    QSignalSpy readySpy(keepAwake.get(), &KeepAwake::lidClosedReadyChanged);
    keepAwake->toggle();

    EXPECT_TRUE(keepAwake->active());
    EXPECT_EQ(activeSpy.count(), 1);
    EXPECT_EQ(keepAwake->until(), clock.wallNow() + 7200s);
    EXPECT_EQ(keepAwake->untilDateTime().toSecsSinceEpoch(),
              std::chrono::system_clock::to_time_t(clock.wallNow() + 7200s));
    EXPECT_EQ(keepAwake->statusText(), "2 h");
    // A single lock covers both sleep and idle.
    ASSERT_EQ(inhibitor.requests().size(), 1u);
    EXPECT_EQ(inhibitor.requests()[0].what, "sleep:idle");
    EXPECT_EQ(inhibitor.requests()[0].who, "Velmar");
    EXPECT_EQ(inhibitor.requests()[0].why, "Velmar: Nespi");
    EXPECT_EQ(inhibitor.requests()[0].mode, "block");
    EXPECT_NE(keepAwake->assertion(), 0u);

    ASSERT_EQ(helper.connections().size(), 1u);
    EXPECT_TRUE(helper.connections()[0].resumed);
    ASSERT_EQ(helper.requests().size(), 1u);
    EXPECT_TRUE(helper.requests()[0].disabled);
    EXPECT_EQ(helper.requests()[0].maxSeconds, 7320);
    EXPECT_FALSE(keepAwake->lidClosedReady());
    // The reply merely queues the answer. The flag must still be off here and turn on in the
    // drain, which shows that the controller's state changes on the main queue.
    helper.reply(0);
    EXPECT_FALSE(keepAwake->lidClosedReady()) << "the answer belongs on the main queue";
    queue.drain();
    EXPECT_TRUE(keepAwake->lidClosedReady());
    EXPECT_EQ(readySpy.count(), 1);
    EXPECT_TRUE(reporter.events.empty());
}

// The grace of 120 s is added to a limited duration, for example 3600 + 120 = 3720. Without a
// limit the helper gets 0, not 120, since 120 would make it restore sleep after two minutes.
TEST_F(KeepAwakeTest, DurationsSetTheDeadlineAndTheHelpersMaximum) {
    struct Case {
        Duration duration;
        std::optional<std::chrono::seconds> until;
        double helperSeconds;
        std::string status;
    };
    for (const Case& c : {Case{Duration::oneHour, 3600s, 3720, "1 h"}, Case{Duration::twoHours, 7200s, 7320, "2 h"},
                          Case{Duration::fourHours, 14400s, 14520, "4 h"},
                          Case{Duration::untilOff, std::nullopt, 0, "Bez limitu"}}) {
        // Forgets the previous round's connections and requests, so that index 0 below belongs to
        // this case.
        helper.reset();
        auto keepAwake = make();
        keepAwake->start(c.duration);
        SCOPED_TRACE(std::string(KeepAwakePolicy::id(c.duration)));
        if (c.until) {
            EXPECT_EQ(keepAwake->until(), clock.wallNow() + *c.until);
        } else {
            EXPECT_FALSE(keepAwake->until());
            // A missing deadline reaches the Qt property as an invalid QDateTime, which is what a
            // reader of the property has to test for.
            EXPECT_FALSE(keepAwake->untilDateTime().isValid());
        }
        EXPECT_EQ(keepAwake->statusText(), c.status);
        ASSERT_EQ(helper.requests().size(), 1u);
        EXPECT_EQ(helper.requests()[0].maxSeconds, c.helperSeconds);
        // The controller goes first and its leftover queued work runs next, so nothing from this
        // round lands in the following one.
        keepAwake.reset();
        queue.drain();
    }
}

TEST_F(KeepAwakeTest, TheTickerEndsTheModeWhenItsTimeIsOver) {
    auto keepAwake = make();
    keepAwake->start(Duration::oneHour);
    // One second before the end the mode still runs, and the remaining second is shown rounded up
    // to a whole minute.
    scheduler.advance(3600s - 1s);
    EXPECT_TRUE(keepAwake->active());
    EXPECT_EQ(keepAwake->statusText(), "1 min");
    // The clock goes from 3599 s to 3629 s, which holds one tick, at 3600 s. The mode must end
    // there, so a deadline that is exactly reached counts as over.
    scheduler.advance(30s);
    EXPECT_FALSE(keepAwake->active());
    EXPECT_EQ(stops, (std::vector<std::optional<StopReason>>{StopReason::expired}));
    EXPECT_EQ(scheduler.pendingCount(), 0u) << "the ticker stops with the mode";
}

TEST_F(KeepAwakeTest, ALowBatteryEndsTheModeAtTheFirstTickAndNothingElseDoes) {
    using platform::FakePowerSources;
    using platform::PowerSourceDescription;
    struct Case {
        std::string name;
        std::vector<PowerSourceDescription> sources;
        bool ends;
    };
    // The limit is 15 % inclusive and applies to a source running on battery power. 749 of 5000 is
    // 14.98 %, so the charge must be measured against the maximum. A maximum of 0 gives no
    // percentage and ends nothing. In the last case the source on mains is passed over, 10 %
    // decides and the 90 % after it is ignored.
    const std::vector<Case> cases{
        {"battery at 15 %", {FakePowerSources::battery(15)}, true},
        {"battery at 16 %", {FakePowerSources::battery(16)}, false},
        {"out of another maximum", {{std::string(PowerSourceDescription::batteryPower), 749, 5000}}, true},
        {"mains power at 5 %", {FakePowerSources::battery(5, false)}, false},
        {"no battery", {}, false},
        {"no maximum", {{std::string(PowerSourceDescription::batteryPower), 5, 0}}, false},
        {"the first battery source counts",
         {FakePowerSources::battery(5, false), FakePowerSources::battery(10), FakePowerSources::battery(90)},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sources.sources = c.sources;
        stops.clear();
        auto keepAwake = make();
        keepAwake->start(Duration::untilOff);
        // No time has been advanced, so start() itself must make the first check instead of
        // waiting 30 s for the ticker.
        if (c.ends) {
            EXPECT_FALSE(keepAwake->active());
            EXPECT_EQ(stops, (std::vector<std::optional<StopReason>>{StopReason::lowBattery}));
        } else {
            // A day at 30 s a tick is 2880 checks, none of which may end a mode without a
            // deadline.
            scheduler.advance(24h);
            EXPECT_TRUE(keepAwake->active());
            EXPECT_TRUE(stops.empty());
            keepAwake->stop();
        }
    }
}

TEST_F(KeepAwakeTest, TheBatteryIsReadAtEveryTick) {
    sources.sources = {platform::FakePowerSources::battery(50)};
    auto keepAwake = make();
    keepAwake->start(Duration::fourHours);
    // Taken after start(), which reads the battery too; the difference below then counts the
    // ticker's reading alone.
    const int readings = sources.readings;
    scheduler.advance(30s);
    EXPECT_EQ(sources.readings, readings + 1);
    sources.sources = {platform::FakePowerSources::battery(15)};
    // The drop to 15 % goes unnoticed until the next tick, 60 s after the start: at 59 s the mode
    // is still on, and one second later it is off.
    scheduler.advance(29s);
    EXPECT_TRUE(keepAwake->active());
    scheduler.advance(1s);
    EXPECT_FALSE(keepAwake->active());
    EXPECT_EQ(stops, (std::vector<std::optional<StopReason>>{StopReason::lowBattery}));
}

// A stop while off must not even contact the helper or the daemon, whatever reason it is given.
TEST_F(KeepAwakeTest, StopWhileOffDoesNothing) {
    auto keepAwake = make();
    keepAwake->stop(StopReason::expired);
    EXPECT_TRUE(stops.empty());
    EXPECT_TRUE(helper.connections().empty());
    EXPECT_TRUE(inhibitor.requests().empty());
    EXPECT_TRUE(daemon.registered.empty());
}

TEST_F(KeepAwakeTest, StopAsksTheHelperToRestoreSleepThenTellsOnceAndDropsTheConnectionOnTheReply) {
    auto keepAwake = make();
    keepAwake->start(Duration::twoHours);
    helper.reply(0);
    queue.drain();
    ASSERT_TRUE(keepAwake->lidClosedReady());

    keepAwake->stop();
    // The second call finds the mode off, so it adds neither a request nor another entry to the
    // stops.
    keepAwake->stop();
    EXPECT_FALSE(keepAwake->active());
    EXPECT_FALSE(keepAwake->until());
    EXPECT_EQ(keepAwake->assertion(), 0u);
    EXPECT_EQ(inhibitor.heldCount(), 0);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_EQ(stops, (std::vector<std::optional<StopReason>>{std::nullopt}));
    ASSERT_EQ(helper.requests().size(), 2u);
    // Two requests, on and off, had been made when the callback ran: the helper is asked before
    // the owner is told.
    EXPECT_EQ(requestsAtStop, (std::vector<std::size_t>{2}));
    EXPECT_FALSE(helper.requests()[1].disabled);
    EXPECT_EQ(helper.requests()[1].maxSeconds, 0);
    // The connection has to stay open until the off request is answered; the reply below is what
    // closes and destroys it.
    EXPECT_FALSE(helper.connections()[0].invalidated);

    helper.reply(1);
    queue.drain();
    EXPECT_FALSE(keepAwake->lidClosedReady());
    EXPECT_TRUE(helper.connections()[0].invalidated);
    EXPECT_TRUE(helper.connections()[0].destroyed);

    keepAwake->toggle();
    EXPECT_EQ(helper.connections().size(), 2u) << "a new start opens a new connection";
}

// While approval is pending no connection is opened, so there is none to send the off request
// over, and stop() must not open one for it. The owner is still told once.
TEST_F(KeepAwakeTest, StopWithoutAConnectionOnlyClearsTheFlag) {
    daemon.statuses[plist] = DaemonServiceStatus::requiresApproval;
    auto keepAwake = make();
    keepAwake->start(Duration::oneHour);
    keepAwake->toggle();
    EXPECT_TRUE(helper.connections().empty());
    EXPECT_EQ(stops.size(), 1u);
}

// Waiting for approval is no error: nothing is registered or reported, and the notice is repeated
// at each start. The local assertion does not depend on the helper, and the restart leaves one
// lock held, not two.
TEST_F(KeepAwakeTest, AHelperThatNeedsApprovalIsAnnouncedAtEveryStartWhileTheAssertionHolds) {
    daemon.statuses[plist] = DaemonServiceStatus::requiresApproval;
    auto keepAwake = make();
    keepAwake->start(Duration::oneHour);
    EXPECT_EQ(approvalRequests, 1);
    keepAwake->start(Duration::twoHours);
    EXPECT_EQ(approvalRequests, 2);
    EXPECT_FALSE(keepAwake->lidClosedReady());
    EXPECT_TRUE(keepAwake->active());
    EXPECT_EQ(inhibitor.heldCount(), 1);
    EXPECT_TRUE(daemon.registered.empty());
    EXPECT_TRUE(helper.requests().empty());
    EXPECT_TRUE(reporter.events.empty());
}

TEST_F(KeepAwakeTest, AMissingHelperTellsTheInstallCommandAtEveryStartWhileTheAssertionHolds) {
    daemon.statuses.clear();
    // With no known status the controller tries to register, and this text is the failure it gets
    // back.
    daemon.registerFailure = "Unit cz.tavrin.test.awake.socket does not exist.";
    auto keepAwake = make();
    keepAwake->start(Duration::oneHour);
    ASSERT_EQ(missingNotices.size(), 1u);
    EXPECT_EQ(missingNotices[0].title, "Pomocníka pro zavřené víko nainstalujete ve složce se zdroji Velmaru:");
    EXPECT_EQ(missingNotices[0].command, "sudo scripts/install-awake-helper");
    keepAwake->start(Duration::twoHours);
    EXPECT_EQ(missingNotices.size(), 2u);
    // A failed registration is not remembered: each start tries again, so a helper installed in
    // the meantime can be picked up without rebuilding the controller.
    EXPECT_EQ(daemon.registered.size(), 2u);
    EXPECT_EQ(approvalRequests, 0);
    EXPECT_FALSE(keepAwake->lidClosedReady());
    EXPECT_TRUE(keepAwake->active());
    EXPECT_EQ(inhibitor.heldCount(), 1);
    EXPECT_TRUE(helper.requests().empty());
    keepAwake->stop();
    EXPECT_EQ(missingNotices.size(), 2u);
    EXPECT_EQ(inhibitor.heldCount(), 0);
}

// Each case sets the status before registration, the failure if there is one, and the status the
// daemon shows afterwards. A failure that leaves the service waiting for approval becomes a
// request for approval without a report. Other failures are reported, and a missing helper also
// brings its notice. The mode stays on in all of them.
TEST_F(KeepAwakeTest, RegistrationOutcomes) {
    struct Case {
        std::string name;
        std::optional<DaemonServiceStatus> before;  // none: not known at all
        std::optional<std::string> failure;
        std::optional<DaemonServiceStatus> after;
        bool registers;
        bool helperCalled;
        int approvals;
        std::vector<std::string> reports;
        std::size_t missing = 0;  // notices that the helper is not installed
    };
    const std::vector<Case> cases{
        {"not registered, registers", DaemonServiceStatus::notRegistered, std::nullopt, std::nullopt, true, true, 0,
         {}},
        {"not found, registers", std::nullopt, std::nullopt, std::nullopt, true, true, 0, {}},
        {"refused for approval", DaemonServiceStatus::notRegistered, "Operation not permitted",
         DaemonServiceStatus::requiresApproval, true, false, 1, {}},
        {"fails otherwise", DaemonServiceStatus::notRegistered, "Unit file is invalid", std::nullopt, true, false, 0,
         {"helper register failed: Unit file is invalid"}},
        {"not installed", std::nullopt, "Unit cz.tavrin.test.awake.socket does not exist.", std::nullopt, true, false,
         0, {"helper register failed: Unit cz.tavrin.test.awake.socket does not exist."}, 1},
        {"already enabled", DaemonServiceStatus::enabled, std::nullopt, std::nullopt, false, true, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake also empties the list of registrations, which is compared as a whole below.
        daemon = {};
        if (c.before) daemon.statuses[plist] = *c.before;
        daemon.registerFailure = c.failure;
        daemon.statusAfterFailure = c.after;
        reporter.events.clear();
        approvalRequests = 0;
        missingNotices.clear();
        helper.reset();
        auto keepAwake = make();
        keepAwake->start(Duration::oneHour);
        EXPECT_EQ(daemon.registered, c.registers ? std::vector<std::string>{plist} : std::vector<std::string>{});
        EXPECT_EQ(helper.requests().size(), c.helperCalled ? 1u : 0u);
        EXPECT_EQ(approvalRequests, c.approvals);
        EXPECT_EQ(missingNotices.size(), c.missing);
        EXPECT_EQ(reported(), c.reports);
        // Holds even where the helper was called, because no request has been answered yet.
        EXPECT_FALSE(keepAwake->lidClosedReady());
        EXPECT_TRUE(keepAwake->active());
        keepAwake.reset();
        queue.drain();
    }
}

// An answer that carries an error text counts as a failure of the lid-closed part alone; the mode
// goes on with its local assertion.
TEST_F(KeepAwakeTest, AReplyWithAnErrorTextIsReportedAndLeavesTheFlagOff) {
    auto keepAwake = make();
    keepAwake->start(Duration::oneHour);
    helper.reply(0, "pmset failed");
    queue.drain();
    EXPECT_FALSE(keepAwake->lidClosedReady());
    EXPECT_EQ(reported(), (std::vector<std::string>{"helper: pmset failed"}));
    EXPECT_TRUE(keepAwake->active());
}

TEST_F(KeepAwakeTest, AnUnreachableHelperIsReportedOnlyForTheRequestToSwitchSleepOff) {
    helper.setUnreachable("Connection refused");
    auto keepAwake = make();
    keepAwake->start(Duration::oneHour);
    queue.drain();
    EXPECT_FALSE(keepAwake->lidClosedReady());
    EXPECT_EQ(reported(), (std::vector<std::string>{"helper unreachable: Connection refused"}));

    keepAwake->stop();
    queue.drain();
    // The off request fails as well, but adds no second report. The connection is closed all the
    // same.
    EXPECT_EQ(reported().size(), 1u);
    EXPECT_EQ(stops.size(), 1u);
    EXPECT_TRUE(helper.connections()[0].invalidated) << "closing lets the helper restore sleep";
}

TEST_F(KeepAwakeTest, AnInvalidatedConnectionIsDroppedAndTheNextRequestOpensAnother) {
    auto keepAwake = make();
    keepAwake->start(Duration::oneHour);
    helper.reply(0);
    queue.drain();
    ASSERT_TRUE(keepAwake->lidClosedReady());
    // The helper's side closes the connection while the mode is on. The ready flag must fall with
    // it, since sleep can no longer be assumed to be off.
    helper.invalidate(0);
    queue.drain();
    EXPECT_FALSE(keepAwake->lidClosedReady());
    EXPECT_TRUE(helper.connections()[0].destroyed);

    keepAwake->start(Duration::twoHours);
    ASSERT_EQ(helper.connections().size(), 2u);
    EXPECT_EQ(helper.requests().back().connection, 1u);
    // Replies are addressed by request, not by connection. The first request is still in the list,
    // so the one on the new connection is the last.
    helper.reply(helper.requests().size() - 1);
    queue.drain();
    EXPECT_TRUE(keepAwake->lidClosedReady());
}

// A restart replaces the assertion but reuses the connection and leaves a single ticker. The
// deadline counts from the restart: 14400 s, and 14520 s for the helper.
TEST_F(KeepAwakeTest, ARestartTakesAFreshAssertionAndStopReleasesIt) {
    auto keepAwake = make();
    keepAwake->start(Duration::oneHour);
    const auto first = keepAwake->assertion();
    keepAwake->start(Duration::fourHours);
    EXPECT_EQ(inhibitor.heldCount(), 1) << "the restarted mode holds a lock";
    EXPECT_NE(keepAwake->assertion(), 0u);
    EXPECT_NE(keepAwake->assertion(), first);
    EXPECT_EQ(keepAwake->until(), clock.wallNow() + 14400s);
    EXPECT_EQ(helper.connections().size(), 1u) << "the connection is kept while on";
    EXPECT_EQ(helper.requests().back().maxSeconds, 14520);
    EXPECT_EQ(scheduler.pendingCount(), 1u) << "one ticker";
    keepAwake->stop();
    EXPECT_EQ(inhibitor.heldCount(), 0);
    // The restart had already released the first assertion, so its id is no longer accepted.
    EXPECT_FALSE(assertions.release(first));
}

// A refused lock leaves the id at 0, yet the helper is still asked and the later stop is announced
// as usual.
TEST_F(KeepAwakeTest, AnAssertionThatCannotBeTakenLeavesTheModeRunning) {
    inhibitor.failure = "Permission denied";
    auto keepAwake = make();
    keepAwake->start(Duration::oneHour);
    EXPECT_TRUE(keepAwake->active());
    EXPECT_EQ(keepAwake->assertion(), 0u);
    EXPECT_EQ(helper.requests().size(), 1u);
    keepAwake->stop();
    EXPECT_EQ(stops.size(), 1u);
}

// Requests 0, 1 and 2 are on, off and on, over one connection. The answer to request 1 would
// normally close it, but by then the mode is on again, so it must stay open for the answer to
// request 2, which sets the flag.
TEST_F(KeepAwakeTest, AStartBeforeTheOffReplyKeepsItsConnection) {
    auto keepAwake = make();
    keepAwake->start(Duration::oneHour);
    keepAwake->stop();
    keepAwake->start(Duration::oneHour);
    helper.reply(0);
    helper.reply(1);
    helper.reply(2);
    queue.drain();
    EXPECT_FALSE(helper.connections()[0].invalidated);
    EXPECT_TRUE(keepAwake->lidClosedReady());
}

// Destruction releases the lock and closes the connection without calling onStopped. The drain and
// the hour of ticks then run whatever is still queued, which must not reach the destroyed object.
TEST_F(KeepAwakeTest, AnswersAfterTheObjectIsGoneDoNothing) {
    auto keepAwake = make();
    keepAwake->start(Duration::oneHour);
    keepAwake.reset();
    EXPECT_EQ(inhibitor.heldCount(), 0);
    EXPECT_TRUE(helper.connections()[0].invalidated) << "the helper restores sleep when we go";
    queue.drain();
    scheduler.advance(1h);
    EXPECT_TRUE(reporter.events.empty());
    EXPECT_TRUE(stops.empty());
}

TEST_F(KeepAwakeTest, TheHelpersNamesComeFromTheBundleIdentifier) {
    EXPECT_EQ(KeepAwake::bundleIdentifier(), mainBundleIdentifier().value_or("cz.tavrin.dictation.poc"));
    // Without a known status start() has to register, which brings the derived name into view.
    daemon.statuses.clear();
    auto keepAwake = make();
    keepAwake->start(Duration::oneHour);
    EXPECT_EQ(daemon.registered, std::vector<std::string>{"cz.tavrin.test.awake.plist"});
}

}  // namespace
}  // namespace velmar
