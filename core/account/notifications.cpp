/*
 * Lists a user's notifications and marks one as read, with request building, sending and decoding
 * kept in separate methods. UserNotification::decode reads the fields for two formats that differ
 * in the date, so the caller supplies the date reader: parseServiceDate for service replies,
 * referenceDateFromJson for the coded form. Marking as read changes nothing locally; a fresh list
 * has to be fetched to see the effect.
 */
#include "core/account/notifications.h"

#include "core/account/supabase_account_client.h"
#include "platform/json/json_date.h"
#include "platform/json/json_decoding.h"

namespace velmar {
namespace {

constexpr int kLowestSuccess = 200;
constexpr int kPastSuccess = 300;

}  // namespace

// Fills a local value and returns it only when complete, so a throw at any field leaves the caller
// with no partial notification.
UserNotification UserNotification::decode(const nlohmann::json& object, const DateReader& readDate) {
    UserNotification notification;
    notification.id = platform::requiredValue<std::string>(object, "id");
    notification.kind = platform::requiredValue<std::string>(object, "kind");
    notification.title = platform::requiredValue<std::string>(object, "title");
    notification.body = platform::strictOptionalValue<std::string>(object, "body");
    notification.cta = platform::strictOptionalValue<std::string>(object, "cta");
    // A null date is handed to the reader, which refuses it like any other non-date.
    notification.createdAt = readDate(object.at("created_at"));
    return notification;
}

void to_json(nlohmann::json& json, const UserNotification& notification) {
    json = nlohmann::json::object();
    json["id"] = notification.id;
    json["kind"] = notification.kind;
    json["title"] = notification.title;
    if (notification.body) json["body"] = *notification.body;
    if (notification.cta) json["cta"] = *notification.cta;
    // For example, 2026-12-26T09:30:00Z is 1,798,277,400 in Unix time and 819,970,200 here, as
    // 2001 began at 978,307,200.
    json["created_at"] = platform::referenceDateToJson(notification.createdAt);
}

void from_json(const nlohmann::json& json, UserNotification& notification) {
    // Must use the counterpart of the writer above; replies with text dates go through
    // notificationList instead.
    notification = UserNotification::decode(json, platform::referenceDateFromJson);
}

platform::HttpRequest SupabaseAccountClient::notificationsRequest(const AuthSession& session) const {
    return rpcRequest("my_notifications", nlohmann::json::object(), session);
}

platform::HttpRequest SupabaseAccountClient::markNotificationReadRequest(const AuthSession& session,
                                                                         const std::string& id) const {
    // The filter becomes id=eq.abc-1 for the id "abc-1" and limits the update to that
    // notification. The time comes from the client's now(), and return=minimal asks for a reply
    // without the row.
    return request("rest/v1/user_notifications", "PATCH", {{"id", "eq." + id}},
                   nlohmann::json{{"read_at", platform::iso8601String(now())}}, &session,
                   {{"Prefer", "return=minimal"}});
}

std::vector<UserNotification> SupabaseAccountClient::notificationList(const std::string& data) {
    const nlohmann::json list = platform::parseBoundedJson(data);
    // Needed because nlohmann also iterates over values that are not arrays: a null reply would
    // loop zero times and pass as an empty list.
    if (!list.is_array()) {
        throw nlohmann::json::type_error::create(302, std::string("notifications must be an array, but are ") +
                                                          list.type_name(), &list);
    }
    std::vector<UserNotification> notifications;
    notifications.reserve(list.size());
    for (const nlohmann::json& element : list) {
        // One bad element discards the whole list. A malformed date text raises a TavrinError,
        // whereas a missing or mistyped field raises a JSON exception, so callers can meet both.
        notifications.push_back(UserNotification::decode(element, parseServiceDate));
    }
    return notifications;
}

std::vector<UserNotification> SupabaseAccountClient::notifications(const AuthSession& session,
                                                                   std::stop_token stop) const {
    return notificationList(perform(notificationsRequest(session), kLowestSuccess, kPastSuccess, stop));
}

void SupabaseAccountClient::markNotificationRead(const AuthSession& session, const std::string& id,
                                                 std::stop_token stop) const {
    // The reply body is ignored; failure shows only as an exception from perform.
    perform(markNotificationReadRequest(session, id), kLowestSuccess, kPastSuccess, stop);
}

}  // namespace velmar
