/*
 * Runs the notification polling of AccountController against a loopback service, a fake
 * notification center and a clock the tests move. Each test seeds messages, starts polling and
 * compares three things: the check requests, what the center delivered, and which rows the service
 * holds as read. Together they pin the 900-second rhythm, the order of showing before marking, and
 * the silence about failures.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/account/account_controller.h"
#include "app/account/testing/account_controller_harness.h"
#include "platform/desktop/testing/fake_user_notifications.h"
#include "tests/support/loopback_account_usage.h"

namespace velmar {
namespace {

using accounttest::AccountControllerHarness;
using platform::UserNotificationRequest;

class AccountNotificationsTest : public AccountControllerHarness {
protected:
    // Signed in as at a launch after an earlier sign-in, the notification center in place, and
    // polling (which the account load may have started already).
    AccountController& polling() {
        storeSession(user);
        auto& controller = make();
        registerThisMac(user);
        // The center goes in before restoreSession because the account load may start the polling,
        // and a check uses whichever center is set when it gets that far.
        controller.setUserNotifications(center);
        controller.restoreSession();
        settleAccountLoad();
        controller.startNotificationPolling();
        settle();
        return controller;
    }

    // A message for the user; the service lists the newest first.
    void message(const std::string& id, const std::string& title, std::optional<std::string> body,
                 const std::string& createdAt) {
        nlohmann::json row = {{"id", id}, {"kind", "news"}, {"title", title}, {"created_at", createdAt}};
        // Without a body the field is left out of the row, so the missing value itself is tested
        // and not an empty string.
        if (body) row["body"] = *body;
        service.seedRow("user_notifications", user.userID, row);
    }

    std::size_t checks() const { return service.requestsTo("/rest/v1/rpc/my_notifications").size(); }
    // Counts the requests that arrived, including those the service answered with an error;
    // readIDs tells which of them took effect.
    std::size_t markings() const { return service.requestsTo("/rest/v1/user_notifications").size(); }
    // The ids of the user's messages that are marked read, in the order they were made.
    std::vector<std::string> readIDs() const {
        std::vector<std::string> ids;
        for (const auto& row : service.rows("user_notifications", user.userID)) {
            // A row counts as read only with a read_at that is not null; both a missing field and
            // a null mean unread.
            if (row.contains("read_at") && !row.at("read_at").is_null()) ids.push_back(row.at("id"));
        }
        return ids;
    }

    testsupport::LoopbackAccountUsage procedures{service};
    std::shared_ptr<platform::FakeUserNotificationCenter> center =
        std::make_shared<platform::FakeUserNotificationCenter>();
    AuthSession user = sessionFor("jana@example.cz");
};

TEST_F(AccountNotificationsTest, OnePollerChecksAtOnceAndThen900SecondsAfterEachCheck) {
    message("n-1", "Vítejte", "První zpráva.", "2026-12-28T08:00:00Z");
    auto& controller = polling();
    // polling() has started the loop already. This extra start must not add a second one, which
    // would show up as two checks below.
    controller.startNotificationPolling();
    settle();
    EXPECT_EQ(checks(), 1u);
    EXPECT_EQ(center->delivered(), (std::vector<UserNotificationRequest>{{"n-1", "Vítejte", "První zpráva."}}));

    message("n-2", "Novinka", "Druhá zpráva.", "2026-12-28T09:00:00Z");
    // The pause is tested at its edge: after 899 seconds there is still one check, and one second
    // later the second check finds n-2.
    advance(899);
    EXPECT_EQ(checks(), 1u);
    advance(1);
    EXPECT_EQ(checks(), 2u);
    EXPECT_EQ(center->delivered().size(), 2u);
    // The third check, 1800 seconds after the first, finds both messages marked read, so the
    // delivered count stays at two.
    advance(900);
    EXPECT_EQ(checks(), 3u);
    EXPECT_EQ(center->delivered().size(), 2u) << "each message is shown once";
}

TEST_F(AccountNotificationsTest, EachMessageIsShownInListOrderBeforeItIsMarkedRead) {
    message("n-old", "Starší", "Tělo starší.", "2026-12-26T08:00:00Z");
    // The messages are made in the order 26, 28 and 27 December, so creation order and
    // newest-first order differ: the list is n-new, n-bare, n-old.
    message("n-new", "Nejnovější", "Tělo nejnovější.", "2026-12-28T08:00:00Z");
    message("n-bare", "Bez těla", std::nullopt, "2026-12-27T08:00:00Z");
    std::vector<std::size_t> markedBeforeEach;
    // Notes how many marking requests had arrived when each message was shown. The expected 0, 1,
    // 2 means that a message is marked after it is shown and before the next one appears.
    center->setOnAdd([&](const UserNotificationRequest&) { markedBeforeEach.push_back(markings()); });

    polling();
    EXPECT_EQ(center->delivered(), (std::vector<UserNotificationRequest>{{"n-new", "Nejnovější", "Tělo nejnovější."},
                                                                         {"n-bare", "Bez těla", ""},
                                                                         {"n-old", "Starší", "Tělo starší."}}));
    EXPECT_EQ(markedBeforeEach, (std::vector<std::size_t>{0, 1, 2}));
    // The rows come back in the order they were made, which is why this list differs from the
    // delivered one.
    EXPECT_EQ(readIDs(), (std::vector<std::string>{"n-old", "n-new", "n-bare"}));
    EXPECT_EQ(center->authorizationRequests(), 1);

    // Nothing left to show: no authorisation is asked for.
    advance(900);
    EXPECT_EQ(checks(), 2u);
    EXPECT_EQ(center->authorizationRequests(), 1);
}

TEST_F(AccountNotificationsTest, WithoutAuthorisationNothingIsShownAndEveryMessageIsMarkedRead) {
    struct Case {
        const char* name;
        bool granted;
        bool requestFails;
        bool hasCenter;
    };
    // The last two cases would grant permission, so only the failing request or the absent center
    // can be what keeps the messages hidden.
    for (const Case& c : {Case{"refused", false, false, true}, Case{"request failed", true, true, true},
                          Case{"no notification center", true, false, false}}) {
        SCOPED_TRACE(c.name);
        center = std::make_shared<platform::FakeUserNotificationCenter>();
        center->setGranted(c.granted);
        center->setAuthorizationFails(c.requestFails);
        // Holds on to the fake when center is reset for the last case, so its delivered list can
        // still be read and the member put back.
        const auto kept = center;
        if (!c.hasCenter) center.reset();
        // Rows of the previous case are already marked read and use the same ids; left in place
        // they would appear in readIDs.
        service.removeRows("user_notifications", user.userID);
        message("n-1", "Jedna", "a", "2026-12-28T08:00:00Z");
        message("n-2", "Dvě", "b", "2026-12-28T07:00:00Z");

        polling();
        EXPECT_TRUE(kept->delivered().empty());
        EXPECT_EQ(readIDs(), (std::vector<std::string>{"n-1", "n-2"}));
        center = kept;
    }
}

TEST_F(AccountNotificationsTest, AFailedDeliveryOrMarkingDoesNotStopTheNextMessage) {
    message("n-1", "Jedna", "a", "2026-12-28T08:00:00Z");
    message("n-2", "Dvě", "b", "2026-12-28T07:00:00Z");
    center->failDelivery("n-1");
    // n-1 is newer and is handled first, so it meets both the failed delivery and the failed
    // marking. Two marking requests arrive, but only n-2 ends up read.
    service.failNext("/rest/v1/user_notifications", 500, {{"message", "boom"}});

    auto& controller = polling();
    EXPECT_EQ(center->delivered(), (std::vector<UserNotificationRequest>{{"n-2", "Dvě", "b"}}));
    EXPECT_EQ(markings(), 2u);
    EXPECT_EQ(readIDs(), std::vector<std::string>{"n-2"});
    EXPECT_EQ(controller.error(), std::nullopt);
}

TEST_F(AccountNotificationsTest, AFailedCheckShowsNothingAndTheNextCheckTriesAgain) {
    message("n-1", "Jedna", "a", "2026-12-28T08:00:00Z");
    service.failNext("/rpc/my_notifications", 500, {{"message", "boom"}});

    auto& controller = polling();
    EXPECT_EQ(checks(), 1u);
    EXPECT_TRUE(center->delivered().empty());
    EXPECT_EQ(controller.error(), std::nullopt);

    // The failed check marked nothing, so n-1 is still unread and the check 900 seconds later
    // shows it.
    advance(900);
    EXPECT_EQ(center->delivered().size(), 1u);
}

TEST_F(AccountNotificationsTest, WithoutASessionOrAServiceTheChecksAskNothing) {
    struct Case {
        const char* name;
        bool configured;
    };
    for (const Case& c : {Case{"signed out", true}, Case{"unconfigured", false}}) {
        SCOPED_TRACE(c.name);
        // Signed out, validSession throws before any request is made; without a service the check
        // returns at its first line.
        auto& controller = c.configured ? make() : make(std::nullopt);
        controller.setUserNotifications(center);
        controller.startNotificationPolling();
        settle();
        advance(900);
        EXPECT_EQ(center->authorizationRequests(), 0);
        EXPECT_EQ(controller.error(), std::nullopt);
    }
    // Counted after both cases, each with a check at the start and another after 900 seconds: none
    // of them reached the service.
    EXPECT_EQ(service.requestCount(), 0u);
}

}  // namespace
}  // namespace velmar
