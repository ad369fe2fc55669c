/*
 * Polls the account service for unread messages, shows them as desktop notifications and marks
 * them read at the service. One task runs a check, sleeps for notificationInterval and repeats
 * until it is stopped. A check gets a valid session, lists the unread messages, asks for
 * permission to show them, then handles them one at a time, and a failure at one step for one
 * message leaves the rest to go on.
 */
#include "app/account/account_controller.h"
#include "core/account/notifications.h"

namespace velmar {

void AccountController::setUserNotifications(std::shared_ptr<platform::UserNotificationCenter> center) {
    userNotifications_ = std::move(center);
}

void AccountController::startNotificationPolling() {
    // A second call while a task is held does nothing, so two loops never check side by side.
    if (!notificationTask_.isEmpty()) return;
    notificationTask_ = start([this](std::stop_token stop) { return runNotificationPolling(std::move(stop)); });
}

platform::Task<void> AccountController::runNotificationPolling(std::stop_token stop) {
    while (!stop.stop_requested()) {
        auto check = checkNotifications(stop);
        co_await std::move(check);
        if (stop.stop_requested()) co_return;
        auto pause = sleepFor(notificationInterval);
        co_await pause;
    }
}

// Nothing here is shown or logged: the next check tries again.
platform::Task<void> AccountController::checkNotifications(std::stop_token stop) {
    // Tested at each check rather than when polling starts, so a controller without a service just
    // sleeps through its rounds.
    if (!client_) co_return;
    std::optional<AuthSession> session;
    std::vector<UserNotification> unread;
    bool failed = false;
    try {
        auto renewal = validSession();
        session = co_await std::move(renewal);
        auto listing = onWorker(
            [client = *client_, used = *session](std::stop_token stop) { return client.notifications(used, stop); });
        unread = co_await listing;
    } catch (...) {
        failed = true;
    }
    // An empty list returns before the permission request, so the user is asked only when there is
    // something to show.
    if (failed || stop.stop_requested() || unread.empty()) co_return;

    // The copy keeps the center alive across the awaits below and stays the same for the whole
    // check, even if setUserNotifications replaces the member meanwhile.
    const std::shared_ptr<platform::UserNotificationCenter> center = userNotifications_;
    bool granted = false;
    if (center) {
        try {
            auto asking = onWorker([center](std::stop_token) { return center->requestAuthorization(); });
            granted = co_await asking;
        } catch (...) {
            // A request that failed is a refusal.
        }
        if (stop.stop_requested()) co_return;
    }

    // Every message is marked read, shown or not, so none comes back at the next check.
    for (const UserNotification& notification : unread) {
        if (granted) {
            try {
                // A message without a body is posted with an empty one. If the post throws, the
                // message is still marked read below.
                auto posting = onWorker([center, request = platform::UserNotificationRequest{
                                                     notification.id, notification.title,
                                                     notification.body.value_or("")}](std::stop_token) {
                    center->add(request);
                });
                co_await posting;
            } catch (...) {
            }
            if (stop.stop_requested()) co_return;
        }
        try {
            auto marking = onWorker([client = *client_, used = *session, id = notification.id](std::stop_token stop) {
                client.markNotificationRead(used, id, stop);
            });
            co_await marking;
        } catch (...) {
        }
        if (stop.stop_requested()) co_return;
    }
}

}  // namespace velmar
