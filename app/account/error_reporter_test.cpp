/*
 * Drives ErrorReporter from a report or a crash scan to the request that arrives at a loopback
 * HTTP service. The fixture keeps the clock, scheduler and main queue manual, so the three-second
 * pause passes only when a test moves time, while the worker and the HTTP exchange run in real
 * time and have to be waited for. A typical test builds a reporter, reports or scans, moves time
 * on, drains the queue until the flush settles and compares the recorded requests. Defaults,
 * service and home folder outlive each reporter within a test, so building a second one acts as
 * the next launch.
 */
#include "app/account/error_reporter.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/records/crash_report_summary.h"
#include "platform/concurrency/main_queue.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"
#include "platform/defaults/defaults.h"
#include "platform/json/json_date.h"
#include "platform/json/uuid.h"
#include "platform/log/capture_log_sink.h"
#include "platform/text/text.h"
#include "tests/support/loopback_account_service.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Time = std::chrono::system_clock::time_point;

// Requests are looked up under this path, without the "rest/v1/" of the full request path, while
// the reply handler is registered by the bare procedure name.
constexpr const char* kProcedure = "rpc/report_app_event";

std::string fixture(const std::string& name) {
    auto text = testsupport::readFile(std::filesystem::path(VELMAR_ACCOUNT_TESTDATA) / name);
    if (!text) throw std::runtime_error("missing fixture " + name);
    return *text;
}

// The reporter against a loopback account service over real HTTP, on manual time; the crash
// reports live in a temporary home folder.
class ErrorReporterTest : public ::testing::Test {
protected:
    // 2026-12-28T09:00:00Z.
    static constexpr Time start{std::chrono::seconds(1798448400)};

    ErrorReporterTest() {
        service.onProcedure("report_app_event",
                            [](const testsupport::AccountServiceCall&) { return testsupport::AccountServiceReply::ok(nullptr); });
    }
    // The reporter goes first, as its destructor joins the worker and the members it refers to
    // must still exist; the drain then runs whatever was left on the main queue.
    ~ErrorReporterTest() override {
        reporter.reset();
        queue.drain();
    }

    // A second call replaces the reporter, and references to the earlier one are dead from then
    // on. The null transport makes the constructor choose its default, so requests really go over
    // HTTP.
    ErrorReporter& make(std::optional<std::string> appVersion = std::string("1.4.0")) {
        reporter = std::make_unique<ErrorReporter>(ErrorReporter::Services{
            .transport = nullptr,
            .defaults = defaults,
            .scheduler = scheduler,
            .clock = clock,
            .mainQueue = queue,
            .home = home.path(),
            .appVersion = std::move(appVersion),
            .osVersion = "6.8.0",
        });
        return *reporter;
    }

    SupabaseConfig config() const { return SupabaseConfig{service.baseURL(), service.publishableKey()}; }

    // Configured as start-up does, with the given token source.
    ErrorReporter& configured(ErrorReporter::AccessTokenSource token = [](std::stop_token) {
        return std::optional<std::string>();
    }) {
        make().configure(config(), [] { return true; }, std::move(token));
        return *reporter;
    }

    std::string signedInToken() {
        const auto user = service.addUser("jana@example.cz");
        return service.issueSession(user.id).accessToken;
    }

    // Runs the main queue until the condition holds (false when 10 s of real time pass first).
    template <class Condition>
    bool settleUntil(Condition condition) {
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < limit) {
            // Drained before each check: the flush continues on this queue once the worker is
            // done, and nothing else runs it.
            queue.drain();
            if (condition()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return condition();
    }

    // Moves manual time on and waits until the send it starts has ended.
    void advance(double seconds) {
        scheduler.advance(platform::durationFromSeconds(seconds));
        // A flush settles in two ways: it ends, or, when events came in during the send, it starts
        // another pause that only manual time can finish. Waiting for the end alone would then run
        // into the 10 s limit.
        EXPECT_TRUE(settleUntil([&] { return !reporter->isFlushScheduled() || scheduler.pendingCount() > 0; }));
    }

    std::vector<json> sentBodies() const {
        std::vector<json> bodies;
        for (const auto& request : service.requestsTo(kProcedure)) bodies.push_back(request.jsonBody());
        return bodies;
    }

    // Spelled out instead of using ErrorReporter::crashFolder, so that changing the constant alone
    // makes the scan tests fail.
    std::filesystem::path crashFolder() const { return home.path() / "Library/Logs/DiagnosticReports"; }

    // A report file changed `age` before now.
    void placeReport(const std::string& name, const std::string& content, std::chrono::seconds age) {
        placeReportAt(name, content, clock.wallNow() - age);
    }
    void placeReportAt(const std::string& name, const std::string& content, Time modified) {
        const auto path = crashFolder() / name;
        testsupport::writeFile(path, content);
        // Comes after the write, which would otherwise set the time to the real present instead of
        // the manual one.
        std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(modified));
    }

    // The scheduler takes the clock, so the clock is declared first; the reporter stands last and
    // is destroyed first because it holds references to the others.
    platform::ManualClock clock{start};
    platform::ManualScheduler scheduler{clock};
    platform::ManualMainQueue queue;
    platform::InMemoryDefaults defaults;
    testsupport::LoopbackAccountService service{
        testsupport::LoopbackAccountServiceOptions{.now = [this] { return clock.wallNow(); }}};
    testsupport::TempDir home;
    std::unique_ptr<ErrorReporter> reporter;
};

// Three reports at 0, 1 and 2 s share the pause started by the first. At 2.9 s nothing has gone;
// the last 0.1 s completes the 3 s and sends three requests in the order reported.
TEST_F(ErrorReporterTest, ReportsWithinThreeSecondsGoTogetherAfterOneDelayEachAsItsOwnRequestInOrder) {
    const std::string token = signedInToken();
    auto& errors = configured([token](std::stop_token) { return std::optional<std::string>(token); });
    // 499 digits and 101 letters: the message goes cut to 500, the fingerprint sees all 600.
    const std::string longMessage = std::string(499, '7') + std::string(101, 'x');

    errors.report("dictation_failed", longMessage, std::nullopt,
                  {{"state", "recording"}, {"provider", "soniox"}, {"seconds", "12"}});
    scheduler.advance(1s);
    errors.report("hotkey_failed", "Zkratku nelze nainstalovat.");
    scheduler.advance(1s);
    errors.report("crash", "boom 42", std::string("crash:own"));
    scheduler.advance(900ms);
    queue.drain();
    EXPECT_EQ(service.requestsTo(kProcedure).size(), 0u) << "nothing goes before 3 s";

    advance(0.1);
    ASSERT_TRUE(service.waitForRequestsTo(kProcedure, 3));
    const auto requests = service.requestsTo(kProcedure);
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/rest/v1/rpc/report_app_event");
        EXPECT_EQ(request.headers.get("apikey"), service.publishableKey());
        EXPECT_EQ(request.headers.get("Authorization"), "Bearer " + token);
        EXPECT_EQ(request.headers.get("Content-Type"), "application/json");
    }
    const json first = requests[0].jsonBody();
    EXPECT_EQ(first, (json{{"p_kind", "dictation_failed"},
                           {"p_message", longMessage.substr(0, 500)},
                           {"p_fingerprint", CrashReportSummary::fingerprint("dictation_failed", longMessage)},
                           {"p_context", {{"state", "recording"}, {"provider", "soniox"}, {"seconds", "12"}}},
                           {"p_device_id", errors.deviceID()},
                           {"p_app_version", "1.4.0"},
                           {"p_os_version", "6.8.0"}}));
    // The sent message is 499 digits and one letter, so a fingerprint made after the cut would
    // differ from the expected one.
    EXPECT_NE(first["p_fingerprint"], CrashReportSummary::fingerprint("dictation_failed", longMessage.substr(0, 500)));
    EXPECT_EQ(requests[0].body, first.dump()) << "compact JSON";
    EXPECT_EQ(requests[1].jsonBody()["p_kind"], "hotkey_failed");
    EXPECT_EQ(requests[1].jsonBody()["p_context"], json::object());
    EXPECT_EQ(requests[2].jsonBody()["p_fingerprint"], "crash:own");
    EXPECT_TRUE(errors.queue().empty());
    EXPECT_FALSE(errors.isFlushScheduled());
}

// Each case reaches the fallback by another way in sendAll: no value, an empty string, an
// exception that is caught, and an empty function that is not called at all.
TEST_F(ErrorReporterTest, WithoutATokenTheBearerIsThePublishableKey) {
    struct Case {
        const char* name;
        ErrorReporter::AccessTokenSource token;
    };
    const std::vector<Case> cases = {
        {"nothing", [](std::stop_token) { return std::optional<std::string>(); }},
        {"empty", [](std::stop_token) { return std::optional<std::string>(""); }},
        {"throws", [](std::stop_token) -> std::optional<std::string> { throw std::runtime_error("no session"); }},
        {"unset", nullptr},
    };
    // Runs on across the cases, since they share one service whose requests add up; back() below
    // is thus the current case's request.
    std::size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& errors = configured(c.token);
        errors.report("keep_awake", "helper unreachable: timeout");
        advance(3);
        ASSERT_TRUE(service.waitForRequestsTo(kProcedure, ++sent));
        const auto requests = service.requestsTo(kProcedure);
        EXPECT_EQ(requests.back().headers.get("Authorization"), "Bearer " + service.publishableKey());
    }
}

TEST_F(ErrorReporterTest, TheFortyFirstEventDropsTheOldest) {
    auto& errors = configured();
    // Time stands still here, so the flush cannot take anything and the limit alone decides. Of
    // events 0 to 40 the first is dropped, which leaves 1 to 40; event 41 then pushes out event 1.
    for (int i = 0; i < 41; ++i) errors.report("dictation_failed", "event " + std::to_string(i));
    ASSERT_EQ(errors.queue().size(), 40u);
    EXPECT_EQ(errors.queue().front()["p_message"], "event 1");
    errors.report("dictation_failed", "event 41");
    ASSERT_EQ(errors.queue().size(), 40u);
    EXPECT_EQ(errors.queue().back()["p_message"], "event 41");

    advance(3);
    ASSERT_TRUE(service.waitForRequestsTo(kProcedure, 40));
    const auto bodies = sentBodies();
    ASSERT_EQ(bodies.size(), 40u);
    EXPECT_EQ(bodies.front()["p_message"], "event 2");
    EXPECT_EQ(bodies.back()["p_message"], "event 41");
}

// The failure is set for one request, which is the first event of the batch; the second and third
// must still arrive. The service records failed requests too, so "first" counts among the bodies
// although its event is lost.
TEST_F(ErrorReporterTest, AFailedRequestLosesOnlyThatEvent) {
    struct Case {
        const char* name;
        std::function<void(testsupport::LoopbackAccountService&)> fail;
    };
    const std::vector<Case> cases = {
        {"server error", [](auto& service) { service.failNext(kProcedure, 500, json{{"message", "down"}}); }},
        {"connection dropped", [](auto& service) { service.dropNext(kProcedure); }},
    };
    std::size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& errors = configured();
        c.fail(service);
        for (const char* message : {"first", "second", "third"}) errors.report("dictation_failed", message);
        advance(3);
        ASSERT_TRUE(service.waitForRequestsTo(kProcedure, sent + 3));
        // Never retried: later time sends nothing more, the next report only itself.
        advance(30);
        errors.report("hotkey_failed", "later");
        advance(3);
        ASSERT_TRUE(service.waitForRequestsTo(kProcedure, sent + 4));
        const auto bodies = sentBodies();
        ASSERT_EQ(bodies.size(), sent + 4);
        std::vector<std::string> messages;
        for (std::size_t i = sent; i < bodies.size(); ++i) messages.push_back(bodies[i]["p_message"].get<std::string>());
        EXPECT_EQ(messages, (std::vector<std::string>{"first", "second", "third", "later"}));
        sent = bodies.size();
    }
}

// Holds the worker inside the token source to keep a batch on its way while another event is
// reported. That event must wait for a new pause and go by itself, with no further report to
// trigger it.
TEST_F(ErrorReporterTest, EventsReportedWhileABatchIsSentGoThreeSecondsLaterWithoutAnotherReport) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> asked{0};
    // Blocks until the promise is set. If an assertion ends the test early, destroying the promise
    // also makes the future ready, so joining the worker does not hang here.
    auto& errors = configured([&, released](std::stop_token) {
        ++asked;
        released.wait();
        return std::optional<std::string>();
    });
    errors.report("dictation_failed", "in the batch");
    // The scheduler is moved directly because the helper advance would wait for a flush that
    // cannot end before the release.
    scheduler.advance(3s);
    // Once the source has been asked, the queue has already been handed over, so the next report
    // finds it empty and brings it to 1.
    ASSERT_TRUE(settleUntil([&] { return asked.load() == 1; }));
    errors.report("dictation_failed", "reported while sending");
    EXPECT_EQ(errors.queue().size(), 1u);
    release.set_value();
    ASSERT_TRUE(service.waitForRequestsTo(kProcedure, 1));
    ASSERT_TRUE(settleUntil([&] { return scheduler.pendingCount() == 1; }));
    EXPECT_EQ(sentBodies().size(), 1u);

    advance(3);
    ASSERT_TRUE(service.waitForRequestsTo(kProcedure, 2));
    ASSERT_TRUE(settleUntil([&] { return !errors.isFlushScheduled(); }));
    const auto bodies = sentBodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[1]["p_message"], "reported while sending");
    EXPECT_EQ(asked.load(), 2);
}

// The report file lies one hour back, well inside the seven-day window, so only the guards keep it
// from being sent. Without a configuration the scan still runs and moves its mark; when disabled
// it returns before that, which is what the scans column states.
TEST_F(ErrorReporterTest, UnconfiguredOrDisabledItReportsAndScansNothing) {
    placeReport("Tavrin-2026-12-27-101240.ips", fixture("tavrin_segfault.ips"), 3600s);
    struct Case {
        const char* name;
        std::optional<SupabaseConfig> config;
        bool enabled;
        bool scans;
    };
    const std::vector<Case> cases = {
        {"never configured", std::nullopt, true, true},
        {"no configuration", std::nullopt, true, true},
        {"disabled", config(), false, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        // Makes each case a first scan; the mark left by the one before would hide the file.
        defaults.removeValue(ErrorReporter::lastCrashKey);
        auto& errors = make();
        if (i > 0) errors.configure(c.config, [enabled = c.enabled] { return enabled; }, nullptr);
        errors.report("dictation_failed", "dropped");
        errors.scanCrashReports();
        EXPECT_TRUE(errors.queue().empty());
        EXPECT_FALSE(errors.isFlushScheduled());
        EXPECT_EQ(defaults.value(ErrorReporter::lastCrashKey).has_value(), c.scans);
        EXPECT_EQ(defaults.value(ErrorReporter::deviceIDKey), std::nullopt);
        advance(10);
    }
    EXPECT_EQ(service.requestCount(), 0u);
}

// Two reporters on the same defaults stand for two launches: the second has to find the identifier
// the first one stored.
TEST_F(ErrorReporterTest, TheDeviceIDIsMadeOnceAndKeptAcrossLaunchesAndAMissingVersionIsDev) {
    auto& first = configured();
    const std::string id = first.deviceID();
    EXPECT_EQ(defaults.value(ErrorReporter::deviceIDKey), json(id));
    const auto uuid = platform::Uuid::fromString(id);
    ASSERT_TRUE(uuid);
    // Parsing, printing and lowering give the same text only when the identifier was stored in
    // lower case.
    EXPECT_EQ(platform::text::lowercased(uuid->uuidString()), id);

    auto& next = make(std::nullopt);
    next.configure(config(), [] { return true; }, nullptr);
    next.report("hotkey_failed", "again");
    ASSERT_EQ(next.queue().size(), 1u);
    EXPECT_EQ(next.queue()[0]["p_device_id"], id);
    EXPECT_EQ(next.queue()[0]["p_app_version"], "dev");
}

TEST(ErrorReporterVersionTest, TheSystemReleaseGivesThreeNumbers) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"6.8.0-49-generic", "6.8.0"}, {"5.15", "5.15.0"}, {"6.1.0.1", "6.1.0"}, {"6", "6.0.0"},
        {"6.12-rc3", "6.12.0"},        {"", "0.0.0"},      {"abc", "0.0.0"},
    };
    for (const auto& [release, version] : cases) EXPECT_EQ(ErrorReporter::versionTriple(release), version) << release;
    // Holds on any machine: a text already in the three-number form must come out unchanged.
    EXPECT_EQ(ErrorReporter::systemVersion(), ErrorReporter::versionTriple(ErrorReporter::systemVersion()));
}

// Of the eight files two qualify: Tavrin's from 6 days ago and Velmar's from 1 day ago. The others
// fall to one rule each: 8 days is past the first window, TavrinHelper has no hyphen right after
// the process name, .crash and .ips.gz have the wrong ending, Finder is a foreign process, and the
// last one's content is refused.
TEST_F(ErrorReporterTest, TheCrashScanReportsOurNewReportsOnceAndSendsThem) {
    const std::string tavrin = fixture("tavrin_segfault.ips");
    const std::string velmar = fixture("velmar_abort.ips");
    const auto days = [](int count) { return std::chrono::seconds(count * 86400); };
    placeReport("Tavrin-2026-12-22-101240.ips", tavrin, days(6));
    placeReport("Velmar-2026-12-20-184002.ips", velmar, days(8));
    placeReport("Velmar-2026-12-27-184002.ips", velmar, days(1));
    placeReport("TavrinHelper-2026-12-27-101240.ips", tavrin, days(1));
    placeReport("Tavrin-2026-12-27-101240.crash", tavrin, days(1));
    placeReport("Tavrin-2026-12-27-101240.ips.gz", tavrin, days(1));
    placeReport("Finder-2026-12-27-101240.ips", tavrin, days(1));
    placeReport("Tavrin-2026-12-27-000000.ips", fixture("not_a_report.ips"), days(1));

    platform::ScopedLogCapture capture;
    auto& errors = configured();
    errors.scanCrashReports();
    EXPECT_EQ(defaults.value(ErrorReporter::lastCrashKey), platform::referenceDateToJson(start));
    ASSERT_EQ(errors.queue().size(), 2u);
    const auto expect = [&](const json& event, const std::string& text) {
        const auto summary = CrashReportSummary::summarize(text);
        ASSERT_TRUE(summary);
        EXPECT_EQ(event["p_kind"], "crash");
        EXPECT_EQ(event["p_message"], summary->message);
        EXPECT_EQ(event["p_fingerprint"], summary->fingerprint);
        EXPECT_EQ(event["p_context"], (json{{"crashed_version", summary->version}, {"frames", summary->frames}}));
    };
    expect(errors.queue()[0], tavrin);
    expect(errors.queue()[1], velmar);
    EXPECT_EQ(errors.queue()[0]["p_context"]["crashed_version"], "1.4.0");
    std::vector<std::string> logged;
    for (const auto& record : capture.records()) {
        EXPECT_EQ(record.category, "reports");
        EXPECT_EQ(record.level, platform::LogLevel::notice);
        logged.push_back(record.message);
    }
    EXPECT_EQ(logged, (std::vector<std::string>{"reported crash from Tavrin-2026-12-22-101240.ips",
                                                "reported crash from Velmar-2026-12-27-184002.ips"}));

    advance(3);
    ASSERT_TRUE(service.waitForRequestsTo(kProcedure, 2));
    EXPECT_EQ(sentBodies()[0]["p_kind"], "crash");

    // The next launch: only what changed after the previous scan began.
    clock.advance(2h);
    // Two hours have passed, so a change 30 minutes back falls at about 10:30, after the mark of
    // 09:00:00; the file below, changed at 08:59:59, falls before it and is skipped.
    placeReport("Tavrin-2026-12-28-103000.ips", tavrin, 30min);
    placeReportAt("Tavrin-2026-12-28-085959.ips", tavrin, start - 1s);
    platform::ScopedLogCapture laterCapture;
    auto& later = configured();
    later.scanCrashReports();
    EXPECT_EQ(laterCapture.messages(), (std::vector<std::string>{"reported crash from Tavrin-2026-12-28-103000.ips"}));
    ASSERT_EQ(later.queue().size(), 1u);
    EXPECT_EQ(defaults.value(ErrorReporter::lastCrashKey), platform::referenceDateToJson(clock.wallNow()));
}

// No report is placed, so the folder does not exist and listing it fails by error code. The mark
// is set all the same, because it is stored before the folder is read.
TEST_F(ErrorReporterTest, AMissingCrashFolderEndsTheScanQuietly) {
    platform::ScopedLogCapture capture;
    auto& errors = configured();
    errors.scanCrashReports();
    EXPECT_TRUE(errors.queue().empty());
    EXPECT_TRUE(defaults.value(ErrorReporter::lastCrashKey).has_value());
    EXPECT_TRUE(capture.records().empty());
}

// The token could reach the log through the request or through the error reply, which repeats it,
// and the context value through the event. The crash report is there so that the scan writes a log
// record.
TEST_F(ErrorReporterTest, NoSecretEverReachesTheLog) {
    placeReport("Tavrin-2026-12-27-101240.ips", fixture("tavrin_segfault.ips"), 3600s);
    const std::string token = signedInToken();
    platform::ScopedLogCapture capture;
    auto& errors = configured([token](std::stop_token) { return std::optional<std::string>(token); });
    errors.scanCrashReports();
    errors.report("insertion_not_landed", "Text nedorazil do pole (clipboard)", std::nullopt,
                  {{"app", "Tajné poznámky"}, {"method", "clipboard"}});
    // Applies to the first request, the crash event, as the scan queued it before the other
    // report.
    service.failNext(kProcedure, 401, json{{"message", "Invalid token " + token}});
    advance(3);
    ASSERT_TRUE(service.waitForRequestsTo(kProcedure, 2));
    ASSERT_TRUE(settleUntil([&] { return !errors.isFlushScheduled(); }));

    const auto records = capture.records();
    // Without a record the loop below would prove nothing; the scan's notice supplies at least
    // one.
    ASSERT_FALSE(records.empty());
    for (const auto& record : records) {
        // The publishable key is no secret: it ships with the application.
        for (const std::string& secret : {token, std::string("Tajné poznámky")}) {
            EXPECT_EQ(record.message.find(secret), std::string::npos) << record.message;
        }
    }
}

// The reporter clears the shared pointer itself on destruction, so the test does not call
// setShared(nullptr). Afterwards shared() throws instead of handing out a dangling reference.
TEST_F(ErrorReporterTest, TheInstalledReporterIsTheSharedOneUntilItGoes) {
    auto& errors = make();
    ErrorReporter::setShared(&errors);
    ASSERT_TRUE(ErrorReporter::hasShared());
    EXPECT_EQ(&ErrorReporter::shared(), &errors);
    reporter.reset();
    EXPECT_FALSE(ErrorReporter::hasShared());
    EXPECT_THROW(ErrorReporter::shared(), std::logic_error);
}

}  // namespace
}  // namespace velmar
