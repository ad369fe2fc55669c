/*
 * Checks the hub layer's rules, mostly through tables of inputs with their expected results, so a
 * new rule usually means a new row. Tests that touch the registry's base URL or the offline switch
 * share a fixture that puts those process-wide settings back, while the body and header tests need
 * no set-up. Variables are passed in as fixed environments, so a token set on the developer's
 * machine doesn't change a result. The retry tests drive withRetry with a recording sleep on a
 * manual clock and compare attempts, waits and log lines; the cancellation test alone uses the
 * default sleep.
 */
#include "engine/hub/download/model_hub.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/hub/download/download_types.h"
#include "engine/hub/models/model_registry.h"
#include "engine/hub/testing/console_lines.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/net/net_error.h"
#include "tests/support/loopback_http_server.h"

namespace coravox {
namespace {

using namespace std::chrono_literals;
using Variables = std::map<std::string, std::string, std::less<>>;

// The base URL override and the offline flag outlive a single test, so both are put back in
// TearDown, even after a failed assertion. The override is also cleared beforehand, because a
// leftover one could hide the REGISTRY_URL that some cases pass in.
class ModelHubTest : public ::testing::Test {
protected:
    void SetUp() override { ModelRegistry::setBaseURL(std::nullopt); }
    void TearDown() override {
        ModelRegistry::setBaseURL(std::nullopt);
        ModelHub::setOfflineMode(false);
    }
};

// The flag is switched on and off within one test to show that each check reads it anew and that
// nothing stays blocked afterwards.
TEST_F(ModelHubTest, OfflineModeBlocksAnOperationWithItsNameAndSubject) {
    EXPECT_FALSE(ModelHub::offlineMode());
    EXPECT_NO_THROW(ModelHub::ensureOnline("download", "Encoder.mlmodelc/model.mil"));
    ModelHub::setOfflineMode(true);
    try {
        // Caught by hand rather than with EXPECT_THROW, because the kind, the operation text and
        // the message are all compared. Without the failure on the next line, a call that throws
        // nothing would pass unnoticed.
        ModelHub::ensureOnline("download", "Encoder.mlmodelc/model.mil");
        ADD_FAILURE() << "not blocked";
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.kind(), DownloadError::Kind::networkDisabled);
        EXPECT_EQ(error.operation(), "download(Encoder.mlmodelc/model.mil)");
        EXPECT_STREQ(error.what(), "Coravox offline mode: download(Encoder.mlmodelc/model.mil) blocked");
    }
    ModelHub::setOfflineMode(false);
    EXPECT_NO_THROW(ModelHub::ensureOnline("fetchFile", "vocab"));
}

TEST_F(ModelHubTest, HubTokenIsTheFirstPresentVariableEvenWhenEmpty) {
    struct Case {
        Variables variables;
        std::optional<std::string> token;
    };
    // Presence decides, not content: an empty HF_TOKEN still wins over a filled
    // HUGGING_FACE_HUB_TOKEN and gives an empty string, which differs from no token. Values are
    // not trimmed and names must match in case.
    const Case cases[] = {
        {{}, std::nullopt},
        {{{"HUGGINGFACEHUB_API_TOKEN", "c"}}, "c"},
        {{{"HUGGING_FACE_HUB_TOKEN", "b"}, {"HUGGINGFACEHUB_API_TOKEN", "c"}}, "b"},
        {{{"HF_TOKEN", "a"}, {"HUGGING_FACE_HUB_TOKEN", "b"}, {"HUGGINGFACEHUB_API_TOKEN", "c"}}, "a"},
        {{{"HF_TOKEN", ""}, {"HUGGING_FACE_HUB_TOKEN", "b"}}, ""},
        {{{"HF_TOKEN", " a "}}, " a "},
        {{{"hf_token", "a"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModelHub::hubToken(fixedEnvironment(c.variables)), c.token);
    }
}

TEST_F(ModelHubTest, TheTokenGoesOnlyToTheConfiguredHubsOrigin) {
    struct Case {
        Variables variables;
        std::string url;
        std::optional<std::string> authorization;
    };
    // Origins are compared after normalising: the host's case is ignored and an explicit 443
    // equals the default port of https. The whole host must match, so one that merely begins with
    // the hub's name gets no token. With REGISTRY_URL set, the default hub itself becomes a
    // foreign origin.
    const Case cases[] = {
        {{{"HF_TOKEN", "t"}}, "https://huggingface.co/Quarnel/x/resolve/main/a.bin", "Bearer t"},
        {{{"HF_TOKEN", "t"}}, "https://HuggingFace.co:443/api/models/Quarnel/x/tree/main", "Bearer t"},
        {{{"HF_TOKEN", ""}}, "https://huggingface.co/a", "Bearer "},
        {{}, "https://huggingface.co/a", std::nullopt},
        // Another host, scheme or port is another peer, whatever a reply says.
        {{{"HF_TOKEN", "t"}}, "https://cdn.example/Quarnel/x/a.bin", std::nullopt},
        {{{"HF_TOKEN", "t"}}, "https://huggingface.co.evil.example/a", std::nullopt},
        {{{"HF_TOKEN", "t"}}, "http://huggingface.co/a", std::nullopt},
        {{{"HF_TOKEN", "t"}}, "https://huggingface.co:8443/a", std::nullopt},
        {{{"HF_TOKEN", "t"}, {"REGISTRY_URL", "http://127.0.0.1:8080"}}, "http://127.0.0.1:8080/a", "Bearer t"},
        {{{"HF_TOKEN", "t"}, {"REGISTRY_URL", "http://127.0.0.1:8080"}}, "https://huggingface.co/a", std::nullopt},
        // A base URL that is no URL names no origin at all.
        {{{"HF_TOKEN", "t"}, {"REGISTRY_URL", ""}}, "https://huggingface.co/a", std::nullopt},
    };
    for (const Case& c : cases) {
        const platform::HttpRequest request = ModelHub::authorizedRequest(c.url, 42.0, fixedEnvironment(c.variables));
        EXPECT_EQ(request.method, "GET");
        // The normalising serves the comparison alone; the request keeps the URL exactly as given,
        // mixed case and explicit port included.
        EXPECT_EQ(request.url, c.url);
        EXPECT_EQ(request.timeout, std::chrono::duration<double>(42.0));
        // Comparing optionals tells a missing header from the bare "Bearer " that an empty token
        // produces.
        EXPECT_EQ(request.headers.get("Authorization"), c.authorization) << c.url;
    }
}

TEST_F(ModelHubTest, AuthorizedDataReturnsAnyReplyAndAuthorisesOnlyTheHub) {
    testsupport::LoopbackHttpServer hub;
    testsupport::LoopbackHttpServer elsewhere;
    // An error status with an HTML body would trip both a status check and the HTML guard, so
    // getting it back intact shows that authorizedData applies neither.
    hub.respondWith(testsupport::HttpReply::withStatus(404, "<html>gone</html>"));
    // REGISTRY_URL makes the first server the configured hub, which leaves the second one a
    // foreign origin although the same token is present.
    const Environment environment = fixedEnvironment({{"REGISTRY_URL", hub.url("")}, {"HF_TOKEN", "hub-secret"}});

    const platform::HttpResponse reply = ModelHub::authorizedData(hub.url("/api/models/Quarnel/x"), {}, environment);
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.body, "<html>gone</html>");
    ModelHub::authorizedData(elsewhere.url("/page2"), {}, environment);

    // Asserted rather than expected, since the lines below index the first request and must not
    // run on an empty list.
    ASSERT_EQ(hub.requestCount(), 1u);
    EXPECT_EQ(hub.requests()[0].target, "/api/models/Quarnel/x");
    EXPECT_EQ(hub.requests()[0].headers.get("Authorization"), "Bearer hub-secret");
    ASSERT_EQ(elsewhere.requestCount(), 1u);
    EXPECT_FALSE(elsewhere.requests()[0].headers.contains("Authorization"));
}

TEST(ModelHubBody, HTMLIsRecognisedFromTheFirstBytes) {
    struct Case {
        std::string body;
        bool html;
    };
    // Leading white space is skipped and case is ignored, but only an HTML or XML opening counts,
    // so a "<div>" fragment is no page. Any other character in front of the tag, even a valid
    // accented letter, prevents a match.
    const Case cases[] = {
        {"  \n\t<!DOCTYPE HTML><html>", true},
        {"<html lang=en>", true},
        {"<?xml version=\"1.0\"?><Error/>", true},
        {"<HTML>", true},
        {"[{\"type\":\"file\"}]", false},
        {"<div>", false},
        {"", false},
        {std::string("\xff\xfe\x00\x01binary", 10), false},
        {std::string("\xff<html>"), false},             // the repaired text starts with U+FFFD
        {std::string(600, ' ') + "<html>", false},      // past the first 512 bytes
        {"\xc3\xa9<html>", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModelHub::looksLikeHTML(c.body), c.html) << c.body;
    }
}

// This guard is wider than looksLikeHTML: a "<p>" fragment is refused here. An empty body passes,
// so a caller still has to cope with JSON that fails to parse.
TEST(ModelHubBody, JSONGuardRefusesBodiesThatStartWithAnAngleBracket) {
    struct Case {
        std::string body;
        std::optional<std::string> snippet;  // none: passes
    };
    // 206 characters long, so the expected snippet is "<html>" and the first 94 of the x's.
    const std::string longPage = "<html>" + std::string(200, 'x');
    // The snippet is trimmed and cut to 100 characters. In the last two rows 511 bytes precede a
    // two-byte character, so the 512-byte limit falls in its middle and the prefix is no longer
    // valid UTF-8. The blank body then passes, while the page is still refused, but with an empty
    // snippet.
    const Case cases[] = {
        {"[{\"path\":\"a\"}]", std::nullopt},
        {"{\"error\":\"x\"}", std::nullopt},
        {"", std::nullopt},
        {" \n <p>Too many requests</p> ", "<p>Too many requests</p>"},
        {longPage, longPage.substr(0, 100)},
        // Not UTF-8 within the first 512 bytes: refused only when the repaired text is a page.
        {std::string("\xff{}"), std::nullopt},
        {std::string(511, ' ') + "\xc3\xa9", std::nullopt},
        {"<html>" + std::string(505, ' ') + "\xc3\xa9", ""},
    };
    for (const Case& c : cases) {
        try {
            ModelHub::ensureNotHTML(c.body, "tree/main");
            // Reached only when nothing was thrown, so a row that expects a snippet fails here.
            EXPECT_FALSE(c.snippet) << c.body;
        } catch (const DownloadError& error) {
            // Must be fatal: the snippet is dereferenced below, and doing that on an empty
            // optional is undefined behaviour.
            ASSERT_TRUE(c.snippet) << c.body;
            EXPECT_EQ(error.kind(), DownloadError::Kind::htmlErrorResponse);
            EXPECT_EQ(error.path(), "tree/main");
            EXPECT_EQ(error.snippet(), *c.snippet);
        }
    }
}

TEST(ModelHubHeaders, RetryAfterIsSecondsOrAnHTTPDate) {
    // Sun, 06 Nov 1994 08:49:37 GMT
    const std::chrono::system_clock::time_point now{std::chrono::seconds(784111777)};
    struct Case {
        std::optional<std::string> value;
        std::optional<double> seconds;
    };
    // Negative waits become 0, as does "nan", which parses as a number. The number must fill the
    // whole value, so a leading space or a trailing unit gives nothing. Dates are measured from
    // now: 08:50:07 is 30 s after 08:49:37, while 08:49:00 lies 37 s back and gives 0. A day that
    // is not in the calendar, such as 31 February, or a zone other than GMT or UTC is rejected.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"120", 120.0},
        {"1.5", 1.5},
        {"-5", 0.0},
        {"+3", 3.0},
        {"nan", 0.0},
        {" 120", std::nullopt},
        {"120s", std::nullopt},
        {"", std::nullopt},
        {"soon", std::nullopt},
        {"Sun, 06 Nov 1994 08:50:07 GMT", 30.0},
        {"Sun, 06 Nov 1994 08:49:00 GMT", 0.0},
        {"Mon, 07 Nov 1994 08:49:37 UTC", 86400.0},
        {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 CET", std::nullopt},
        // The clock holds 1677-09-21 00:12:44 to 2262-04-11 23:47:16; beyond is no date.
        {"Sun, 06 Nov 1497 08:49:37 GMT", std::nullopt},
        {"Fri, 31 Dec 9999 23:59:59 GMT", std::nullopt},
        {"Fri, 11 Apr 2262 23:47:17 GMT", std::nullopt},
        // Held by the clock but more than 292 years before now: long past, no wait.
        {"Mon, 01 Jan 1680 00:00:00 GMT", 0.0},
    };
    for (const Case& c : cases) {
        platform::HttpHeaders headers;
        if (c.value) headers.set("Retry-After", *c.value);
        EXPECT_EQ(ModelHub::retryAfter(headers, now), c.seconds) << c.value.value_or("(absent)");
    }
    // The last whole second the clock can hold must still work. It lies 8439260259 s after now,
    // which fits in signed 64-bit nanoseconds. The comparison allows a millisecond because the
    // result is a double.
    platform::HttpHeaders last;
    last.set("Retry-After", "Fri, 11 Apr 2262 23:47:16 GMT");
    const std::optional<double> toLast = ModelHub::retryAfter(last, now);
    ASSERT_TRUE(toLast.has_value());
    EXPECT_NEAR(*toLast, 9223372036.0 - 784111777.0, 1e-3);
}

TEST(ModelHubHeaders, NextPageIsTheLinkWithRelNext) {
    struct Case {
        std::optional<std::string> link;
        std::optional<std::string> next;
    };
    // "rel" is read as a list of whole words, quoted or not and in any case, so "last next"
    // matches and "nextpage" does not. An entry without a matching rel is passed over in favour of
    // a later one. The target needs both angle brackets and may not contain a space. A relative
    // target comes back unresolved.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"<https://h.example/p1>; rel=\"prev\", <https://h.example/p3?cursor=a>; rel=\"next\"",
         "https://h.example/p3?cursor=a"},
        {"<https://h.example/p2>; rel=NEXT", "https://h.example/p2"},
        {"<https://h.example/p2>; rel=\"last next\"; title=x", "https://h.example/p2"},
        {"<https://h.example/p2>; title=\"a\", <https://h.example/p3>; rel=next", "https://h.example/p3"},
        {"<https://h.example/p2>; rel=\"nextpage\"", std::nullopt},
        {"<https://h.example/p2; rel=next", std::nullopt},
        {"https://h.example/p2; rel=next", std::nullopt},
        {"</relative/page>; rel=next", "/relative/page"},
        {"<a b>; rel=next", std::nullopt},
    };
    for (const Case& c : cases) {
        platform::HttpHeaders headers;
        if (c.link) headers.set("Link", *c.link);
        EXPECT_EQ(ModelHub::nextPageURL(headers), c.next) << c.link.value_or("(absent)");
    }
}

// Waits on a manual clock: the loop's sleeps move time on at once.
class RetryLoopTest : public ::testing::Test {
protected:
    // The stop check comes first, so a cancelled wait is neither recorded nor advances the clock.
    // The returned function captures the fixture and must not outlive it.
    ModelHub::Sleep sleep() {
        return [this](std::chrono::nanoseconds duration, const std::stop_token& stop) {
            platform::throwIfCancelled(stop);
            waits.push_back(duration);
            clock.advance(duration);
        };
    }
    double elapsed() const {
        return std::chrono::duration<double>(clock.monotonicNow() - start).count();
    }

    platform::ManualClock clock;
    // Must stay declared after the clock, since members are initialised in declaration order and
    // this one reads it.
    const std::chrono::steady_clock::time_point start = clock.monotonicNow();
    // Waits pile up over all loops run in one test, so a test that runs several must clear them in
    // between.
    std::vector<std::chrono::nanoseconds> waits;
    hubtest::ScopedConsoleLines console;
    // The category appears in the expected log lines, so changing it here breaks those
    // comparisons.
    const AppLogger logger{"DownloadUtils"};
};

TEST_F(RetryLoopTest, RetryableFailuresAreRetriedWithDoublingWaits) {
    std::vector<double> attemptTimes;
    const std::string result = ModelHub::withRetry(
        "Decoder.mlmodelc/weights/weight.bin", 4, 1.0, logger,
        [&](int attempt) -> std::string {
            // Recorded before the throw, so failed attempts count too. With a back-off of 1 s the
            // waits are 1, 2 and 4 s, which puts the attempts at 0, 1, 3 and 7 s.
            attemptTimes.push_back(elapsed());
            if (attempt < 4) throw platform::NetError(platform::NetErrorKind::timedOut, "timed out");
            return "body";
        },
        {}, sleep());
    EXPECT_EQ(result, "body");
    EXPECT_EQ(attemptTimes, (std::vector<double>{0.0, 1.0, 3.0, 7.0}));
    // Three lines for four attempts: one is written per retry, and the success adds none.
    EXPECT_EQ(console.take(), (std::vector<std::string>{
                                  "[WARN] [Coravox.DownloadUtils] Download attempt 1 for Decoder.mlmodelc/weights/"
                                  "weight.bin failed: timed out. Retrying in 1.0s.",
                                  "[WARN] [Coravox.DownloadUtils] Download attempt 2 for Decoder.mlmodelc/weights/"
                                  "weight.bin failed: timed out. Retrying in 2.0s.",
                                  "[WARN] [Coravox.DownloadUtils] Download attempt 3 for Decoder.mlmodelc/weights/"
                                  "weight.bin failed: timed out. Retrying in 4.0s.",
                              }));
}

TEST_F(RetryLoopTest, AServerWaitIsHonouredUpToThirtySeconds) {
    struct Case {
        double hint, backoff;
        std::chrono::nanoseconds wait;
        std::string line;
    };
    const std::string prefix = "[WARN] [Coravox.DownloadUtils] Download attempt 1 for x failed: "
                               "Hugging Face rate limit encountered: busy. Retrying in ";
    // The server's wait applies only when it exceeds the back-off; at 1.0 against 1.0 the back-off
    // is used and the line lacks its suffix. 45 s is cut to 30. The wait is truncated to whole
    // nanoseconds, so 2.5 ns becomes 2. The log shows one decimal, and 0.25, an exact tie in
    // binary, prints as 0.2.
    const Case cases[] = {
        {10.0, 1.0, 10s, prefix + "10.0s (server Retry-After)."},
        {45.0, 1.0, 30s, prefix + "30.0s (server Retry-After)."},
        {1.0, 1.0, 1s, prefix + "1.0s."},
        {0.5, 1.0, 1s, prefix + "1.0s."},
        {0.0, 0.25, 250ms, prefix + "0.2s."},
        {2.5e-9, 1e-9, 2ns, prefix + "0.0s (server Retry-After)."},  // whole nanoseconds
    };
    for (const Case& c : cases) {
        waits.clear();
        int attempts = 0;
        const int result = ModelHub::withRetry(
            "x", 2, c.backoff, logger,
            [&](int attempt) {
                ++attempts;
                if (attempt == 1) {
                    throw RetryPolicy::RetryAfterHint(
                        std::make_exception_ptr(DownloadError::rateLimited(429, "busy")), c.hint);
                }
                return attempt;
            },
            {}, sleep());
        EXPECT_EQ(result, 2);
        EXPECT_EQ(waits, std::vector<std::chrono::nanoseconds>{c.wait}) << c.hint;
        // The line carries the text of the error inside the hint, not that of the wrapper. Taking
        // the lines also empties the store for the next case.
        EXPECT_EQ(console.take(), std::vector<std::string>{c.line});
    }
}

TEST_F(RetryLoopTest, AFailureThatIsNotRetriedEndsTheLoopAtOnce) {
    int attempts = 0;
    try {
        // The explicit int return type on the lambda matters: its body only throws, so the type
        // would otherwise be deduced as void and withRetry would take its other branch.
        ModelHub::withRetry(
            "a.bin", 4, 1.0, logger,
            [&](int) -> int {
                ++attempts;
                throw DownloadError::downloadFailed("a.bin", std::make_exception_ptr(DomainError::http(404)));
            },
            {}, sleep());
        ADD_FAILURE() << "no failure";
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.kind(), DownloadError::Kind::downloadFailed);
    }
    EXPECT_EQ(attempts, 1);
    // A failure that is not retried causes no wait and no warning; the caller learns of it through
    // the exception alone.
    EXPECT_TRUE(waits.empty());
    EXPECT_TRUE(console.take().empty());
}

TEST_F(RetryLoopTest, TheLastAttemptPassesOnTheErrorInsideAHint) {
    int attempts = 0;
    try {
        // This lambda returns void, so the test also covers the branch of withRetry that stores no
        // result.
        ModelHub::withRetry(
            "a.bin", 3, 1.0, logger,
            [&](int attempt) {
                ++attempts;
                throw RetryPolicy::RetryAfterHint(
                    std::make_exception_ptr(DownloadError::rateLimited(503, "m" + std::to_string(attempt))), 2.0);
            },
            {}, sleep());
        ADD_FAILURE() << "no failure";
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.kind(), DownloadError::Kind::rateLimited);
        // The number in the message shows that the third and last error is passed on, not the
        // first.
        EXPECT_EQ(error.message(), "m3");
    }
    EXPECT_EQ(attempts, 3);
    // Both waits are 2 s for different reasons: the hint beats the first back-off of 1 s, and the
    // second back-off has itself grown to 2 s. Nothing is waited after the final attempt.
    EXPECT_EQ(waits, (std::vector<std::chrono::nanoseconds>{2s, 2s}));
    EXPECT_EQ(console.take().size(), 2u);
}

TEST_F(RetryLoopTest, ACancelledWaitEndsTheLoopWithTheCancellation) {
    std::stop_source stop;
    // Stopped before the loop starts, yet one attempt still runs: the request takes effect at the
    // wait, not ahead of the operation. An operation that must not start after a stop has to check
    // the token itself.
    stop.request_stop();
    int attempts = 0;
    // The real sleep: a stopped token ends it before any time passes.
    EXPECT_THROW(ModelHub::withRetry(
                     "a.bin", 4, 1.0, logger,
                     [&](int) -> int {
                         ++attempts;
                         // The failure must be a retryable one; otherwise the loop would rethrow
                         // it and never reach the wait that raises the cancellation.
                         throw DownloadError::stalled("a.bin", 120);
                     },
                     stop.get_token()),
                 platform::CancellationError);
    EXPECT_EQ(attempts, 1);
}

TEST_F(RetryLoopTest, FewerThanOneAttemptIsRefused) {
    int attempts = 0;
    EXPECT_THROW(ModelHub::withRetry("a.bin", 0, 1.0, logger, [&](int) { return ++attempts; }, {}, sleep()),
                 std::invalid_argument);
    // The count is refused before the operation is called at all.
    EXPECT_EQ(attempts, 0);
    // One is the smallest count accepted, and it still runs the operation with attempt number 1.
    EXPECT_EQ(ModelHub::withRetry("a.bin", 1, 1.0, logger, [&](int attempt) { return attempt; }, {}, sleep()), 1);
}

}  // namespace
}  // namespace coravox
