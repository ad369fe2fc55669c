/*
 * Checks the stored form of a session and the rule for refreshing it. One sample session feeds the
 * tests: it is written and compared with literal JSON, read back, damaged one key at a time, and
 * asked about refreshing at times around its expiry.
 */
#include "core/account/auth_session.h"

#include <gtest/gtest.h>

#include "platform/json/json_date.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::chrono::system_clock::time_point unixSeconds(std::int64_t seconds) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

// Expires 1000.5 s after the reference date, so the expected "expiresAt" is the short number
// 1000.5 and the half second proves that fractions are kept.
AuthSession sampleSession() {
    return AuthSession{"access", "refresh", unixSeconds(platform::kReferenceDateUnixSeconds + 1000) + 500ms,
                       "user-1", std::string("ada@example.com")};
}

TEST(AuthSession, WritesItsStoredFormWithExpiryInSecondsSince2001) {
    const json written = sampleSession();
    EXPECT_EQ(written, json::parse(R"({"accessToken":"access","refreshToken":"refresh","expiresAt":1000.5,
                                       "userID":"user-1","email":"ada@example.com"})"));
    AuthSession withoutEmail = sampleSession();
    withoutEmail.email.reset();
    EXPECT_FALSE(json(withoutEmail).contains("email"));
}

TEST(AuthSession, ReadsBackWhatItWrote) {
    AuthSession withoutEmail = sampleSession();
    withoutEmail.email.reset();
    for (const AuthSession& session : {sampleSession(), withoutEmail}) {
        // Goes through dump and parse, so the session has to survive as text and not only as a
        // JSON value in memory.
        EXPECT_EQ(json::parse(json(session).dump()).get<AuthSession>(), session);
    }
    // Covers two edges that writing does not produce from the sample: a null email, which reads as
    // none, and an expiry of 0, which is the reference date itself.
    EXPECT_EQ(json::parse(R"({"accessToken":"a","refreshToken":"r","expiresAt":0,"userID":"u","email":null})")
                  .get<AuthSession>(),
              (AuthSession{"a", "r", unixSeconds(platform::kReferenceDateUnixSeconds), "u", std::nullopt}));
}

TEST(AuthSession, RefusesAStoredFormWithoutARequiredKeyOrWithAWrongType) {
    const json complete = sampleSession();
    for (const char* key : {"accessToken", "refreshToken", "expiresAt", "userID"}) {
        json missing = complete;
        missing.erase(key);
        EXPECT_THROW(missing.get<AuthSession>(), json::exception) << key;
    }
    // A number in quotes is not converted, and false does not count as an absent email although
    // the email is optional. A null token is refused like a missing one.
    for (const auto& [key, value] : std::vector<std::pair<std::string, json>>{
             {"expiresAt", "1000"}, {"userID", 7}, {"email", false}, {"accessToken", nullptr}}) {
        json wrong = complete;
        wrong[key] = value;
        EXPECT_THROW(wrong.get<AuthSession>(), json::exception) << key;
    }
}

TEST(AuthSession, NeedsRefreshWhenLessThanAMinuteRemains) {
    const AuthSession session = sampleSession();
    const struct {
        std::chrono::system_clock::duration beforeExpiry;
        bool needsRefresh;
    } cases[] = {{61s, false}, {60s, false}, {59s, true}, {0s, true}, {-3600s, true}, {1h, false}};
    // The current time is derived from the expiry: 59s asks 59 seconds before it, 0s at the very
    // moment, and -3600s an hour after it. The 60s and 59s cases lie on either side of the limit.
    for (const auto& c : cases) {
        EXPECT_EQ(session.needsRefresh(session.expiresAt - c.beforeExpiry), c.needsRefresh)
            << std::chrono::duration_cast<std::chrono::seconds>(c.beforeExpiry).count();
    }
}

}  // namespace
}  // namespace velmar
