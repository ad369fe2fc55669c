/*
 * Runs the account client's profile and device calls over HTTP against a loopback service that
 * keeps rows, so each test checks both what the client returns and what the service ended up
 * holding. A test signs in to get a session, passes it to the client calls, then reads the
 * service's rows, its recorded requests or the device procedures' counters. State carries over
 * from call to call within a test, so the order of registrations and removals matters, while a new
 * LoopbackAccount per test keeps the tests apart.
 */
#include <gtest/gtest.h>

#include "core/account/supabase_account_client.h"
#include "tests/support/loopback_account_client.h"
#include "tests/support/loopback_account_devices.h"
#include "tests/support/loopback_account_service.h"
#include "tests/support/tavrin_error_probe.h"

namespace velmar {
namespace {

using std::chrono::system_clock;
using testsupport::LoopbackAccountDevices;
using testsupport::LoopbackAccountService;

// Seen at 2026-12-27T10:15:30.123456Z: the service writes microseconds and a numeric zone.
const system_clock::time_point kSeen =
    system_clock::time_point(std::chrono::seconds(1'798'366'530) + std::chrono::microseconds(123'456));

// The two picture fields differ on purpose: avatar_url is plain http and gets passed over, so the
// expected avatar is the https address under picture.
const nlohmann::json kGoogleMetadata = {{"full_name", "Jana Nováková"},
                                        {"avatar_url", "http://a.test/old.png"},
                                        {"picture", "https://a.test/jana.png"}};

// The client over HTTP against the loopback service with the account procedures.
struct LoopbackAccount : testsupport::LoopbackAccountClient {
    // The instant given to the base comes back as last_seen_at of a device registered during the
    // test, which lets a whole snapshot be compared for equality.
    LoopbackAccount() : LoopbackAccountClient(kSeen) {}
    // Built from the base's service, which already exists because a base class is constructed
    // before the members.
    LoopbackAccountDevices devices{service};
};

// Returns true only when the call throws Error or a type derived from it. A normal return and any
// other exception both give false, so a false result doesn't tell which of the two happened.
template <class Error, class Call>
bool throwsType(Call call) {
    try {
        call();
    } catch (const Error&) {
        return true;
    } catch (...) {
    }
    return false;
}

TEST(ProfileAndDeviceCallsOverHttpTest, RegistersThisMacAndLoadsTheSnapshotWithTheIdentity) {
    LoopbackAccount account;
    const AuthSession jana = account.signIn("jana@example.test", kGoogleMetadata);
    // The row has no app_version, which must load as nullopt, and its date has an offset:
    // 09:00+01:00 is 08:00 UTC, or 1,796,112,000 in Unix seconds.
    account.service.seedRow("devices", jana.userID,
                            {{"id", "old-mac"},
                             {"name", "Domácí Mac"},
                             {"platform", "macos"},
                             {"last_seen_at", "2026-12-01T09:00:00+01:00"}});

    account.client.registerDevice(jana, {"mac-a", "Pracovní Mac", "1.4.2"}, true);

    const auto sent = account.service.requestsTo("/rest/v1/rpc/register_own_device");
    ASSERT_EQ(sent.size(), 1u);
    // Compared as text, so the key order counts too; the expected keys are in alphabetical order.
    EXPECT_EQ(sent[0].body, R"({"p_app_version":"1.4.2","p_device":"mac-a","p_name":"Pracovní Mac","p_replace":true})");
    EXPECT_EQ(sent[0].headers.get("Authorization"), "Bearer " + jana.accessToken);
    EXPECT_EQ(sent[0].headers.get("apikey"), account.service.publishableKey());
    EXPECT_EQ(account.devices.activeDevice(jana.userID), "mac-a");

    const AccountSnapshot snapshot = account.client.loadSnapshot(jana);
    // The seeded row was stored first but is expected second, because devices come back with the
    // latest last_seen_at first.
    EXPECT_EQ(snapshot,
              (AccountSnapshot{"Jana Nováková",
                               {{"mac-a", "Pracovní Mac", "macos", "1.4.2", kSeen},
                                {"old-mac", "Domácí Mac", "macos", std::nullopt,
                                 system_clock::time_point(std::chrono::seconds(1'796'112'000))}},
                               "https://a.test/jana.png"}));
    // Loading the snapshot also reports the avatar, exactly once per load here.
    EXPECT_EQ(account.devices.avatarSyncCount(jana.userID), 1);
    EXPECT_EQ(account.devices.syncedAvatar(jana.userID), "https://a.test/jana.png");
}

TEST(ProfileAndDeviceCallsOverHttpTest, TellsADisplacedMacFromAConflictingIdentifier) {
    LoopbackAccount account;
    const AuthSession jana = account.signIn("jana@example.test");
    const AuthSession petr = account.signIn("petr@example.test");
    const SupabaseAccountClient& client = account.client;

    client.registerDevice(jana, {"mac-a", "Mac A", "1.0"}, true);
    client.registerDevice(jana, {"mac-b", "Mac B", "1.0"}, true);  // the account moves to Mac B
    // With the last argument false, Mac A may not take the account back from Mac B, while Mac B
    // can repeat its own registration.
    EXPECT_TRUE(throwsType<DeviceDisplaced>([&] { client.registerDevice(jana, {"mac-a", "Mac A", "1.0"}, false); }));
    EXPECT_NO_THROW(client.registerDevice(jana, {"mac-b", "Mac B", "1.0"}, false));
    // Passing true replaces a device within one account only; an identifier held by another
    // account is still a conflict.
    EXPECT_TRUE(throwsType<DeviceIDConflict>([&] { client.registerDevice(petr, {"mac-a", "Mac A", "1.0"}, true); }));

    // Disconnecting Mac A frees its identifier; the removal touches only that row.
    client.removeDevice(jana, "mac-a");
    std::vector<std::string> left;
    for (const auto& device : client.loadSnapshot(jana).devices) left.push_back(device.id);
    EXPECT_EQ(left, std::vector<std::string>{"mac-b"});
    EXPECT_NO_THROW(client.registerDevice(petr, {"mac-a", "Mac A", "1.0"}, true));

    // Only a successful reply is read for these errors.
    account.service.failNext("/rpc/register_own_device", 403, {{"error", "device_displaced"}});
    EXPECT_EQ(testsupport::tavrinErrorOf([&] { client.registerDevice(jana, {"mac-b", "Mac B", "1.0"}, false); }),
              TavrinError::message("Server účtu odpověděl chybou: device_displaced"));
}

TEST(ProfileAndDeviceCallsOverHttpTest, EditsTheDisplayNameAndDeletesTheAccount) {
    LoopbackAccount account;
    const AuthSession jana = account.signIn("jana@example.test", kGoogleMetadata);
    const SupabaseAccountClient& client = account.client;

    client.updateDisplayName(jana, "Janička");
    EXPECT_EQ(account.service.rows("profiles", jana.userID).at(0).at("display_name"), "Janička");
    EXPECT_EQ(client.loadSnapshot(jana).displayName, "Janička");

    // An empty name is stored as null, not as an empty string, and the next load then falls back
    // to full_name from the identity.
    client.updateDisplayName(jana, "");
    EXPECT_TRUE(account.service.rows("profiles", jana.userID).at(0).at("display_name").is_null());
    EXPECT_EQ(client.loadSnapshot(jana).displayName, "Jana Nováková");

    client.registerDevice(jana, {"mac-a", "Mac A", "1.0"}, true);
    client.deleteAccount(jana);
    EXPECT_TRUE(account.devices.isDeleted(jana.userID));
    EXPECT_FALSE(account.service.user(jana.userID));
    EXPECT_TRUE(account.service.allRows("devices").empty());
    // The session object is unchanged, but its user is gone, so the load is reported as an expired
    // sign-in.
    EXPECT_EQ(testsupport::tavrinErrorOf([&] { client.loadSnapshot(jana); }),
              TavrinError::message("Přihlášení vypršelo. Přihlaste se znovu."));
}

TEST(ProfileAndDeviceCallsOverHttpTest, AFailedIdentityKeepsTheProfileAndABadDateFailsTheLoad) {
    LoopbackAccount account;
    const AuthSession jana = account.signIn("jana@example.test", kGoogleMetadata);
    account.client.updateDisplayName(jana, "Jana");

    account.service.failNext("/auth/v1/user", 500, nlohmann::json::object());
    // The name comes from the profile row, so it survives the failed identity read. Without an
    // identity there is no avatar, and so nothing to sync.
    EXPECT_EQ(account.client.loadSnapshot(jana), (AccountSnapshot{"Jana", {}, std::nullopt}));
    EXPECT_EQ(account.devices.avatarSyncCount(jana.userID), 0);

    // The date has a space where the T belongs. This one row fails the whole load instead of being
    // dropped from the list.
    account.service.seedRow("devices", jana.userID,
                            {{"id", "mac-a"}, {"name", "Mac"}, {"platform", "macos"},
                             {"last_seen_at", "2026-12-27 10:15:30+00:00"}});
    EXPECT_EQ(testsupport::tavrinErrorOf([&] { account.client.loadSnapshot(jana); }),
              TavrinError::message("Neplatné datum: 2026-12-27 10:15:30+00:00"));
}

}  // namespace
}  // namespace velmar
