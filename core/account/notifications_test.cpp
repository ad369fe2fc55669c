/*
 * Exercises notifications over HTTP against a loopback service, then the list decoder and the
 * coded form without a network. The HTTP test is one sequence whose steps depend on each other:
 * rows are seeded, listed, one is marked as read, and the next listing must lack it. The decoder
 * tests check that a single bad element fails the list and which kind of error results.
 */
#include "core/account/notifications.h"

#include <gtest/gtest.h>

#include "core/account/supabase_account_client.h"
#include "tests/support/loopback_account_client.h"
#include "tests/support/loopback_account_usage.h"
#include "tests/support/tavrin_error_probe.h"

namespace velmar {
namespace {

using std::chrono::system_clock;
using testsupport::LoopbackAccountClient;
using testsupport::LoopbackAccountUsage;

// 2026-12-27T10:15:30.750Z: the stamp written drops the fraction.
const system_clock::time_point kNow =
    system_clock::time_point(std::chrono::seconds(1'798'366'530) + std::chrono::milliseconds(750));

// Builds expected times from Unix seconds, with the fraction given separately: at(1'798'358'400,
// 123'456) is 2026-12-27T08:00:00.123456Z.
system_clock::time_point at(std::int64_t unixSeconds, std::int64_t microseconds = 0) {
    return system_clock::time_point(std::chrono::seconds(unixSeconds) + std::chrono::microseconds(microseconds));
}

struct NotificationAccount : LoopbackAccountClient {
    NotificationAccount() : LoopbackAccountClient(kNow) {}
    // The base class is built before this member, so service already exists when it is bound here.
    LoopbackAccountUsage procedures{service};
};

TEST(NotificationsTest, ListsTheUnreadNotificationsAndMarksOneRead) {
    NotificationAccount account;
    const AuthSession jana = account.signIn("jana@example.test");
    const AuthSession petr = account.signIn("petr@example.test");
    // This date has a six-digit fraction and a numeric offset, the next one ends in plain Z; the
    // service date reader has to accept both.
    account.service.seedRow("user_notifications", jana.userID,
                            {{"id", "abc-1"}, {"kind", "weekly"}, {"title", "Váš týden"}, {"body", "Nadiktovali jste 1 200 slov."},
                             {"cta", "Otevřít"}, {"created_at", "2026-12-27T08:00:00.123456+00:00"}});
    // Has a null body and no cta at all; both must read as none.
    account.service.seedRow("user_notifications", jana.userID,
                            {{"id", "abc-2"}, {"kind", "news"}, {"title", "Novinka"}, {"body", nullptr},
                             {"created_at", "2026-12-26T09:30:00Z"}});
    // Belongs to another user, so it must not appear in the list expected below.
    account.service.seedRow("user_notifications", petr.userID,
                            {{"id", "abc-3"}, {"kind", "news"}, {"title", "Cizí"}, {"created_at", "2026-12-26T09:30:00Z"}});

    const std::vector<UserNotification> expected = {
        {"abc-1", "weekly", "Váš týden", "Nadiktovali jste 1 200 slov.", "Otevřít", at(1'798'358'400, 123'456)},
        {"abc-2", "news", "Novinka", std::nullopt, std::nullopt, at(1'798'277'400)},
    };
    EXPECT_EQ(account.client.notifications(jana), expected);
    const auto listed = account.service.requestsTo("/rest/v1/rpc/my_notifications").at(0);
    EXPECT_EQ(listed.method, "POST");
    EXPECT_EQ(listed.body, "{}");
    EXPECT_EQ(listed.headers.get("Authorization"), "Bearer " + jana.accessToken);

    // The request goes straight to the table rather than to a procedure, hence the different path
    // and method checked next.
    account.client.markNotificationRead(jana, "abc-1");
    const auto marked = account.service.requestsTo("/rest/v1/user_notifications").at(0);
    EXPECT_EQ(marked.method, "PATCH");
    EXPECT_EQ(marked.query, "id=eq.abc-1");
    EXPECT_EQ(marked.headers.get("Prefer"), "return=minimal");
    EXPECT_EQ(marked.headers.get("Content-Type"), "application/json");
    // The clock stands at 10:15:30.750; the written stamp ends at whole seconds.
    EXPECT_EQ(marked.body, R"({"read_at":"2026-12-27T10:15:30Z"})");
    // Only the second notification is left, so the service now treats the first as read.
    EXPECT_EQ(account.client.notifications(jana), std::vector<UserNotification>{expected[1]});
    // A user with no notifications gets an empty list, not an error.
    EXPECT_TRUE(account.client.notifications(account.signIn("eva@example.test")).empty());

    // Marking read does not read the reply.
    account.service.failNext("/rest/v1/user_notifications", 200, {{"unexpected", true}});
    EXPECT_NO_THROW(account.client.markNotificationRead(jana, "abc-2"));
    // A refused status still raises an error, even though the reply body is ignored on success.
    account.service.failNext("/rest/v1/user_notifications", 403, {{"message", "denied"}});
    EXPECT_TRUE(testsupport::tavrinErrorOf([&] { account.client.markNotificationRead(jana, "abc-2"); }));
    account.service.failNext("/rpc/my_notifications", 500, {{"message", "boom"}});
    EXPECT_TRUE(testsupport::tavrinErrorOf([&] { account.client.notifications(jana); }));
}

TEST(NotificationsTest, OneBadElementFailsTheList) {
    const std::string good = R"({"id":"a","kind":"news","title":"T","created_at":"2026-12-26T09:30:00Z"})";
    // In order: no kind, a null title, no date, a numeric body, and an element that is not an
    // object. The numeric body shows that an optional field may be absent or null but not of
    // another type.
    for (const std::string& bad : std::vector<std::string>{R"({"id":"b","title":"T","created_at":"2026-12-26T09:30:00Z"})",
                                  R"({"id":"b","kind":"news","title":null,"created_at":"2026-12-26T09:30:00Z"})",
                                  R"({"id":"b","kind":"news","title":"T"})",
                                  R"({"id":"b","kind":"news","title":"T","body":3,"created_at":"2026-12-26T09:30:00Z"})",
                                  std::string("7")}) {
        SCOPED_TRACE(bad);
        // The good element comes first, so it has already been decoded when the bad one throws,
        // and it still must not be returned.
        EXPECT_THROW(SupabaseAccountClient::notificationList("[" + good + "," + bad + "]"), nlohmann::json::exception);
    }
    // Valid as an element, but refused because the reply itself has to be an array.
    EXPECT_THROW(SupabaseAccountClient::notificationList(good), nlohmann::json::exception);
    // A space in place of the "T" makes the date unreadable. That error comes from the date
    // reader, so it is a TavrinError quoting the text and not a JSON exception.
    EXPECT_EQ(testsupport::tavrinErrorOf([&] {
                  SupabaseAccountClient::notificationList(
                      R"([{"id":"b","kind":"news","title":"T","created_at":"2026-12-26 09:30:00Z"}])");
              }),
              TavrinError::message("Neplatné datum: 2026-12-26 09:30:00Z"));
    EXPECT_TRUE(SupabaseAccountClient::notificationList("[]").empty());
}

TEST(NotificationsTest, TheCodedFormKeepsEveryField) {
    // Half a second has an exact binary form, so the comparison can hold even if the seconds pass
    // through a floating-point number.
    const UserNotification full{"a", "news", "T", "B", "C", at(1'798'277'400, 500'000)};
    const UserNotification bare{"a", "news", "T", std::nullopt, std::nullopt, at(1'798'277'400)};
    EXPECT_EQ(nlohmann::json(full).get<UserNotification>(), full);
    const nlohmann::json coded = bare;
    // The keys must be missing altogether; a null would also read back as none and go unnoticed in
    // the round trip.
    EXPECT_FALSE(coded.contains("body"));
    EXPECT_FALSE(coded.contains("cta"));
    EXPECT_EQ(coded.get<UserNotification>(), bare);
}

}  // namespace
}  // namespace velmar
