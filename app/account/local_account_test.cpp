/*
 * Checks the configuration loader, the local account controller and the local error reporter. The
 * loader tests write a file into a temporary directory and look at which alternative of the result
 * variant comes back. The other tests drive the controller or reporter through public calls, then
 * read back its phase, its lists or its stored pointers. Where text must stay out of the log, a
 * ScopedLogCapture is set up before the object under test and its messages are searched
 * afterwards.
 */
#include "app/account/local_account.h"

#include <fstream>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "app/stores/history_store.h"
#include "core/wire/tavrin_error.h"
#include "platform/concurrency/clock.h"
#include "platform/log/capture_log_sink.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

// `url` also selects the expected outcome: when set, the load must give a SupabaseConfig with that
// exact address; when empty, an error text. A case with a `url` has to use the key pk-secret-1,
// since the test body compares against it.
struct ConfigCase {
    const char* name;
    std::optional<std::string> content;  // none: no file
    std::optional<std::string> url;      // the accepted address, none for an error
};

class SupabaseConfigLoading : public testing::TestWithParam<ConfigCase> {};

TEST_P(SupabaseConfigLoading, AcceptsOnlyAnHttpsServiceWithAKey) {
    testsupport::TempDir dir;
    const auto path = dir.path() / "supabase-config.json";
    // Without content no file is created, so the loader fails at opening. The temporary stream is
    // destroyed at the end of this statement, which flushes and closes the file before it is read.
    if (GetParam().content) std::ofstream(path) << *GetParam().content;
    const auto result = loadSupabaseConfig(path);
    if (GetParam().url) {
        // The streamed std::get runs only when the assertion fails, and the variant then holds the
        // error text.
        ASSERT_TRUE(std::holds_alternative<SupabaseConfig>(result)) << std::get<std::string>(result);
        EXPECT_EQ(std::get<SupabaseConfig>(result).url, *GetParam().url);
        EXPECT_EQ(std::get<SupabaseConfig>(result).publishableKey, "pk-secret-1");
    } else {
        ASSERT_TRUE(std::holds_alternative<std::string>(result));
        const auto& error = std::get<std::string>(result);
        EXPECT_FALSE(error.empty());
        // Cases such as Http and NotAnObject have this key in the file, so an error that quoted
        // the content would be caught here.
        EXPECT_EQ(error.find("pk-secret-1"), std::string::npos) << "the key never goes into an error";
    }
}

// The last argument turns `name` into the test's suffix, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SupabaseConfigLoading,
    testing::Values(
        ConfigCase{"Valid", R"({"url":"https://abc.supabase.co","publishable_key":"pk-secret-1"})",
                   "https://abc.supabase.co"},
        ConfigCase{"ExtraMembersIgnored", R"({"url":"https://x.example","publishable_key":"pk-secret-1","n":1})",
                   "https://x.example"},
        ConfigCase{"Missing", std::nullopt, std::nullopt},
        ConfigCase{"NotJson", "url=https://x", std::nullopt},
        ConfigCase{"NotAnObject", R"(["https://x.example","pk-secret-1"])", std::nullopt},
        ConfigCase{"Http", R"({"url":"http://abc.supabase.co","publishable_key":"pk-secret-1"})", std::nullopt},
        ConfigCase{"NoHost", R"({"url":"https://","publishable_key":"pk-secret-1"})", std::nullopt},
        ConfigCase{"NoUrl", R"({"publishable_key":"pk-secret-1"})", std::nullopt},
        ConfigCase{"UrlNotText", R"({"url":7,"publishable_key":"pk-secret-1"})", std::nullopt},
        ConfigCase{"EmptyKey", R"({"url":"https://x.example","publishable_key":""})", std::nullopt},
        ConfigCase{"NoKey", R"({"url":"https://x.example"})", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SupabaseConfigLoadingTest, RefusesAnOversizedFile) {
    testsupport::TempDir dir;
    const auto path = dir.path() / "supabase-config.json";
    // The JSON is well formed, with an https address, a key and one extra member, so size is the
    // reason for refusal: the 70000 letters alone exceed the limit of 64 * 1024 = 65536 bytes.
    std::ofstream(path) << R"({"url":"https://x.example","publishable_key":"k","pad":")" << std::string(70000, 'a')
                        << "\"}";
    EXPECT_TRUE(std::holds_alternative<std::string>(loadSupabaseConfig(path)));
}

TEST(LocalAccountControllerTest, WithoutConfigurationStaysUnconfiguredWithTheReason) {
    LocalAccountController account(std::string("soubor chybí"));
    EXPECT_EQ(account.phase(), (AccountPhase{AccountPhase::Kind::unconfigured, "soubor chybí"}));
    EXPECT_FALSE(account.config());
    try {
        account.validSession({});
        FAIL() << "no session without a configuration";
    } catch (const TavrinError& error) {
        // The reason given to the constructor travels through the phase's detail into the
        // exception, after the prefix: "Účet Velmar není nastaven: soubor chybí".
        EXPECT_EQ(error.text(), std::string(LocalAccountController::unconfiguredPrefix) + "soubor chybí");
    }
}

TEST(LocalAccountControllerTest, WithConfigurationIsSignedOutAndHasNoSessionOrTokens) {
    LocalAccountController account(SupabaseConfig{"https://x.example", "pk"});
    EXPECT_EQ(account.phase().kind, AccountPhase::Kind::signedOut);
    ASSERT_TRUE(account.config());
    EXPECT_EQ(account.config()->url, "https://x.example");
    // Restoring only logs, so the phase set by the constructor must still be there afterwards.
    account.restoreSession();
    EXPECT_EQ(account.phase().kind, AccountPhase::Kind::signedOut);
    EXPECT_THROW(account.validSession({}), TavrinError);
    EXPECT_EQ(account.sttTokenSource(STTProviderID::soniox), nullptr);
    EXPECT_FALSE(account.takeCurrentGrant());
    EXPECT_FALSE(account.hasLeaderboard());
}

TEST(LocalAccountControllerTest, LinksAreNotHandledAndTheirSecretsStayOutOfTheLog) {
    platform::ScopedLogCapture capture;
    LocalAccountController account(SupabaseConfig{"https://x.example", "pk"});
    // The first link carries tokens in its fragment; the others are a link of the same scheme
    // without tokens, a web link and text with no scheme.
    for (const char* url : {"velmar://auth/callback#access_token=tok-9&refresh_token=ref-9",
                            "velmar://workspace", "https://example.com/velmar", "nonsense"}) {
        EXPECT_FALSE(account.handleDeepLink(url)) << url;
    }
    for (const auto& message : capture.messages()) {
        EXPECT_EQ(message.find("tok-9"), std::string::npos) << message;
        EXPECT_EQ(message.find("ref-9"), std::string::npos) << message;
    }
}

TEST(LocalAccountControllerTest, RemembersReportsAndHistoryCallsWithoutLoggingTheGrant) {
    platform::ScopedLogCapture capture;
    LocalAccountController account(SupabaseConfig{"https://x.example", "pk"});
    account.reportUsage("grant-77", 12.5, 30, "success", "soniox");
    account.reportLocalUsage(8, 3);
    account.setHistorySync(true);
    account.scheduleHistorySync(0.2);
    account.prewarmSTTToken(STTProviderID::deepgram);

    EXPECT_EQ(account.usageReports(),
              (std::vector<LocalAccountController::UsageReport>{{"grant-77", 12.5, 30, "success", "soniox"}}));
    EXPECT_EQ(account.localUsageReports(), (std::vector<LocalAccountController::LocalUsageReport>{{8, 3}}));
    using Call = LocalAccountController::HistoryCall;
    // Each call fills only its own field, so the defaults are part of the expectation: `seconds`
    // stays 0 for setSync and `enabled` stays false for scheduleSync. Prewarming adds no entry.
    EXPECT_EQ(account.historyCalls(),
              (std::vector<Call>{{Call::Kind::setSync, true, 0}, {Call::Kind::scheduleSync, false, 0.2}}));
    EXPECT_EQ(account.prewarmedProvider(), std::optional<STTProviderID>(STTProviderID::deepgram));
    bool logged = false;
    for (const auto& message : capture.messages()) {
        EXPECT_EQ(message.find("grant-77"), std::string::npos) << message;
        // The provider name proves that the report reached the log; otherwise the search for the
        // grant would also pass on an empty capture.
        logged = logged || message.find("soniox") != std::string::npos;
    }
    EXPECT_TRUE(logged) << "the report is logged";
}

TEST(LocalAccountControllerTest, KeepsOnlyTheNewestReports) {
    LocalAccountController account(SupabaseConfig{"https://x.example", "pk"});
    // Reports numbered 0 to 204 are sent to a list that holds 200, so 0 to 4 are pushed out and 5
    // becomes the front.
    for (long i = 0; i < long(LocalAccountController::keptEntries) + 5; ++i) account.reportLocalUsage(i, 1);
    ASSERT_EQ(account.localUsageReports().size(), LocalAccountController::keptEntries);
    EXPECT_EQ(account.localUsageReports().front().words, 5);
}

TEST(LocalAccountControllerTest, HoldsTheHistoryStoreWeaklyAndAsksItsSwitch) {
    testsupport::TempDir dir;
    InMemoryUserDefaults defaults;
    platform::SystemClock clock;
    LocalAccountController account(SupabaseConfig{"https://x.example", "pk"});
    bool syncOn = false;
    {
        HistoryStore history(defaults, clock, dir.path());
        // The lambda captures `syncOn` by reference and is called at each query, so flipping the
        // variable shows without connecting again.
        account.connectHistory(history, [&] { return syncOn; });
        EXPECT_EQ(account.history(), &history);
        EXPECT_FALSE(account.historySyncEnabled());
        syncOn = true;
        EXPECT_TRUE(account.historySyncEnabled());
    }
    // The QPointer cleared itself when the block destroyed the store; the recorded connect call
    // remains.
    EXPECT_EQ(account.history(), nullptr) << "a store that went is not kept";
    using Call = LocalAccountController::HistoryCall;
    EXPECT_EQ(account.historyCalls(), (std::vector<Call>{{Call::Kind::connect}}));
}

TEST(LocalErrorReporterTest, KeepsEnabledEventsWithADerivedFingerprintAndLogsTheMessageOnly) {
    platform::ScopedLogCapture capture;
    LocalErrorReporter reporter;
    bool enabled = true;
    // Reporting works without a configuration: report() asks the switch but uses neither the
    // configuration nor the token source.
    reporter.configure(std::nullopt, [&] { return enabled; }, [](std::stop_token) { return std::nullopt; });
    EXPECT_FALSE(reporter.isConfigured());
    reporter.report("dictation_failed", "timeout after 30 s", std::nullopt, {{"app", "Secret Notes"}});
    reporter.report("crash", "boom", std::string("crash:own"));
    enabled = false;
    reporter.report("hotkey_failed", "dropped while disabled");

    ASSERT_EQ(reporter.events().size(), 2u);
    // No fingerprint was passed, so it is derived from kind and message, with "#" in place of 30.
    // The second event keeps the one it was given.
    EXPECT_EQ(reporter.events()[0].fingerprint, "dictation_failed:timeout after # s");
    EXPECT_EQ(reporter.events()[0].context.at("app"), "Secret Notes");
    EXPECT_EQ(reporter.events()[1].fingerprint, "crash:own");
    bool sawMessage = false;
    for (const auto& record : capture.records()) {
        EXPECT_EQ(record.message.find("Secret Notes"), std::string::npos) << "the context stays out of the log";
        EXPECT_EQ(record.message.find("dropped while disabled"), std::string::npos);
        if (record.message.find("timeout after 30 s") != std::string::npos) {
            sawMessage = true;
            EXPECT_EQ(record.level, platform::LogLevel::error);
        }
    }
    // Without this check the loop would also pass if nothing had been logged.
    EXPECT_TRUE(sawMessage);
}

}  // namespace
}  // namespace velmar
