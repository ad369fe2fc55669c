/*
 * Checks the stored JSON form of a snapshot and the decoding of single device rows. The first two
 * tests go through the to_json and from_json conversions, once with values that must survive a
 * round trip and once with texts that must be refused. The last one calls Device::decode directly
 * with its own date reader, which separates the rules for columns from the format of the date.
 */
#include "core/account/account_snapshot.h"

#include <gtest/gtest.h>

#include "platform/json/json_date.h"

namespace velmar {
namespace {

using std::chrono::system_clock;

system_clock::time_point at(std::int64_t unixSeconds, std::int64_t milliseconds = 0) {
    return system_clock::time_point(std::chrono::seconds(unixSeconds) + std::chrono::milliseconds(milliseconds));
}

// Everything but the version is fixed. The time has a fraction of 250 ms, so a conversion that
// dropped fractions would show up in the comparisons.
AccountSnapshot::Device device(std::optional<std::string> appVersion) {
    return {"7f1c2a90-44d1-4c2e-9d0f-5b6a7e8c9d01", "Pracovní Mac", "macos", std::move(appVersion),
            at(1'798'000'000, 250)};
}

TEST(AccountSnapshotTest, CodedFormRoundTripsAndWritesOptionalsOnlyWhenPresent) {
    const AccountSnapshot full{"Jana Nováková", {device("1.4.2"), device(std::nullopt)}, "https://cdn.example/j.png"};
    const nlohmann::json json = full;
    EXPECT_EQ(json.at("displayName"), "Jana Nováková");
    EXPECT_EQ(json.at("avatarURL"), "https://cdn.example/j.png");
    const nlohmann::json& first = json.at("devices").at(0);
    EXPECT_EQ(first.at("app_version"), "1.4.2");
    // The quarter of a second is exact in binary, so the coded number keeps it and the snapshot
    // read back can equal the original.
    EXPECT_DOUBLE_EQ(first.at("last_seen_at").get<double>(),
                     1'798'000'000.25 - platform::kReferenceDateUnixSeconds);
    EXPECT_FALSE(json.at("devices").at(1).contains("app_version"));
    EXPECT_EQ(json.get<AccountSnapshot>(), full);

    const AccountSnapshot bare{std::nullopt, {}, std::nullopt};
    const nlohmann::json bareJson = bare;
    // Comparing the whole object proves that the absent name and picture leave no null members
    // behind.
    EXPECT_EQ(bareJson, nlohmann::json::parse(R"({"devices":[]})"));
    EXPECT_EQ(bareJson.get<AccountSnapshot>(), bare);
}

TEST(AccountSnapshotTest, CodedFormRefusesWhatItCannotHold) {
    const char* cases[] = {
        R"({})",                                      // devices are required
        R"({"devices":{}})",                          // and a list
        R"({"devices":[],"displayName":7})",          // a name is a string
        R"({"devices":[],"avatarURL":"not a url"})",  // a picture is an address
        R"({"devices":[{"id":"a","name":"Mac","platform":"macos"}]})",  // a device has its date
    };
    for (const char* text : cases) {
        EXPECT_THROW(nlohmann::json::parse(text).get<AccountSnapshot>(), nlohmann::json::exception) << text;
    }
}

TEST(AccountSnapshotTest, DeviceRowsNeedEveryColumnButTheVersion) {
    // Takes plain Unix seconds, so 5 becomes at(5). A null makes get throw, which is what refuses
    // a null "last_seen_at" further down.
    const auto readDate = [](const nlohmann::json& value) { return at(value.get<std::int64_t>()); };
    const nlohmann::json row = nlohmann::json::parse(
        R"({"id":"d1","name":"Mac","platform":"macos","app_version":null,"last_seen_at":5,"extra":true})");
    EXPECT_EQ(AccountSnapshot::Device::decode(row, readDate),
              (AccountSnapshot::Device{"d1", "Mac", "macos", std::nullopt, at(5)}));

    for (const char* key : {"id", "name", "platform", "last_seen_at"}) {
        nlohmann::json missing = row;
        missing.erase(key);
        // A missing key and a null one are tried separately because they fail on different paths:
        // for the date, a missing key throws in at(), while a null gets as far as the reader.
        EXPECT_THROW(AccountSnapshot::Device::decode(missing, readDate), nlohmann::json::exception) << key;
        nlohmann::json null = row;
        null[key] = nullptr;
        EXPECT_THROW(AccountSnapshot::Device::decode(null, readDate), nlohmann::json::exception) << key;
    }
    // Optional covers missing and null only: a number in "app_version" is an error and is not
    // taken as no version.
    nlohmann::json wrongVersion = row;
    wrongVersion["app_version"] = 3;
    EXPECT_THROW(AccountSnapshot::Device::decode(wrongVersion, readDate), nlohmann::json::exception);
}

}  // namespace
}  // namespace velmar
