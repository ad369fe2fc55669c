/*
 * Converts account snapshots and their devices to JSON and back, and decodes device rows with a
 * date reader that the caller supplies. The stored form goes through the same row decoder with the
 * reference-date reader, so one set of rules covers the device fields in both uses. Both from_json
 * functions assign their target only after everything has decoded, so a value that throws leaves
 * the target as it was.
 */
#include "core/account/account_snapshot.h"

#include "platform/json/json_date.h"
#include "platform/json/json_decoding.h"
#include "platform/net/parsed_url.h"

namespace velmar {

AccountSnapshot::Device AccountSnapshot::Device::decode(const nlohmann::json& row, const DateReader& readDate) {
    Device device;
    device.id = platform::requiredValue<std::string>(row, "id");
    device.name = platform::requiredValue<std::string>(row, "name");
    device.platform = platform::requiredValue<std::string>(row, "platform");
    device.appVersion = platform::strictOptionalValue<std::string>(row, "app_version");
    // A null date is handed to the reader, which refuses it like any other non-date.
    device.lastSeenAt = readDate(row.at("last_seen_at"));
    return device;
}

void to_json(nlohmann::json& json, const AccountSnapshot::Device& device) {
    json = nlohmann::json::object();
    json["id"] = device.id;
    json["name"] = device.name;
    json["platform"] = device.platform;
    if (device.appVersion) {
        json["app_version"] = *device.appVersion;
    }
    json["last_seen_at"] = platform::referenceDateToJson(device.lastSeenAt);
}

void from_json(const nlohmann::json& json, AccountSnapshot::Device& device) {
    device = AccountSnapshot::Device::decode(json, platform::referenceDateFromJson);
}

void to_json(nlohmann::json& json, const AccountSnapshot& snapshot) {
    json = nlohmann::json::object();
    if (snapshot.displayName) {
        json["displayName"] = *snapshot.displayName;
    }
    // The vector is converted element by element through the Device overload above; an empty one
    // is still written as [], because reading requires the member.
    json["devices"] = snapshot.devices;
    if (snapshot.avatarURL) {
        json["avatarURL"] = *snapshot.avatarURL;
    }
}

void from_json(const nlohmann::json& json, AccountSnapshot& snapshot) {
    AccountSnapshot decoded;
    decoded.displayName = platform::strictOptionalValue<std::string>(json, "displayName");
    const nlohmann::json& devices = json.at("devices");
    // A loop over a JSON null runs zero times, so without this check {"devices":null} would read
    // as an account without devices.
    if (!devices.is_array()) {
        throw nlohmann::json::type_error::create(
            302, std::string("member \"devices\" must be an array, but is ") + devices.type_name(), &devices);
    }
    for (const nlohmann::json& device : devices) {
        decoded.devices.push_back(device.get<AccountSnapshot::Device>());
    }
    decoded.avatarURL = platform::strictOptionalValue<std::string>(json, "avatarURL");
    // Parsing only decides whether the text is accepted: the parsed URL is dropped and the string
    // is kept as it was written.
    if (decoded.avatarURL && !platform::ParsedURL::parse(*decoded.avatarURL)) {
        throw nlohmann::json::type_error::create(302, "member \"avatarURL\" must be a URL", &json);
    }
    snapshot = std::move(decoded);
}

}  // namespace velmar
