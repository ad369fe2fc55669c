/*
 * Checks the account client without a network: the requests it builds, how it decodes replies, and
 * how loadSnapshot combines several calls. The static decoders and request builders are called
 * directly, while the other tests go through a Fixture, whose scripted transport returns canned
 * replies by path and records what was sent. Replies and the gate must be set before the client
 * call starts. The threading tests use the transport's in-flight counters to prove that the three
 * reads overlap and that none outlives a cancelled load.
 */
#include "core/account/supabase_account_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/net/parsed_url.h"
#include "tests/support/tavrin_error_probe.h"

namespace velmar {
namespace {

using std::chrono::system_clock;

// No trailing slash, because the expected URLs are formed by appending paths that start with one.
const std::string kBase = "https://acct.example.test";
const std::string kKey = "pk_test_123";
const std::string kUser = "3d5c0a1e-7b2f-4c9d-8e6a-1f2b3c4d5e6f";
const std::string kToken = "access-token-1";

// The expiry lies 2,000,000 seconds after the Fixture clock of 1,798,000,000, so the session is
// still current in these tests.
AuthSession session() {
    return AuthSession{kToken, "refresh-1", system_clock::time_point(std::chrono::seconds(1'800'000'000)), kUser,
                       "jana@example.test"};
}

system_clock::time_point at(std::int64_t unixSeconds, std::int64_t milliseconds = 0) {
    return system_clock::time_point(std::chrono::seconds(unixSeconds) + std::chrono::milliseconds(milliseconds));
}

// Answers by path; records every request. With `gate` set, each request waits until that many
// requests are in flight, so a test can see which ones are sent together. A stop ends a wait with
// the transport error, as the real transport does.
class ScriptedTransport : public AccountTransport {
public:
    // The defaults describe a successful reply with an empty body.
    struct Reply {
        int status = 200;
        std::string body;
    };

    // Neither this nor gate() takes the mutex, so call both before any request can be running on
    // another thread.
    void answer(const std::string& path, Reply reply) { replies_[path] = std::move(reply); }
    void gate(int together) { gate_ = together; }

    // Const because the transport interface asks for it, which is why the recording fields below
    // are mutable.
    std::pair<std::string, int> send(const platform::HttpRequest& request, std::stop_token stop) const override {
        // Only the path selects the reply. The query and the method are ignored, so a GET and a
        // PATCH of /rest/v1/profiles get the same answer.
        const std::string path = platform::ParsedURL::parse(request.url).value().path;
        std::unique_lock lock(mutex_);
        sent_.push_back(request);
        ++inFlight_;
        // The highest count reached is kept apart from the current one, since a test reads it
        // after the requests have left.
        maxInFlight_ = std::max(maxInFlight_, inFlight_);
        changed_.notify_all();
        // The avatar sync follows the reads on its own, so it's exempt from waiting for company.
        // The wait tests the maximum and not the current count: with a gate of 3, the first
        // request to leave lowers inFlight_ to 2, which would otherwise shut the gate on the two
        // still waking up.
        if (gate_ > 0 && path != "/rest/v1/rpc/sync_my_avatar") {
            // The bound only keeps a broken load from hanging the test run.
            changed_.wait_for(lock, stop, std::chrono::seconds(10), [&] { return maxInFlight_ >= gate_; });
        }
        // Counted down before the stop check, so a request that ends by throwing is no longer in
        // flight either.
        --inFlight_;
        // Checked for ungated requests too, so a stop requested before the send also gives the
        // transport error. The request has been recorded by then.
        if (stop.stop_requested()) {
            throw TavrinError::transport("Server účtu není dostupný. Zkontrolujte připojení k internetu.");
        }
        const auto reply = replies_.find(path);
        // A path with no scripted answer gets a 404, so a call the test didn't plan for shows up
        // as a failed request.
        if (reply == replies_.end()) {
            return {"{}", 404};
        }
        return {reply->second.body, reply->second.status};
    }

    // Returns a copy made under the lock, so callers can walk it while other requests are being
    // recorded.
    std::vector<platform::HttpRequest> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    // Paths are in the order the requests reached send(), with duplicates kept and queries
    // removed. Requests sent together may appear in any order among themselves.
    std::vector<std::string> sentPaths() const {
        std::vector<std::string> paths;
        for (const auto& request : sent()) {
            paths.push_back(platform::ParsedURL::parse(request.url).value().path);
        }
        return paths;
    }
    int maxInFlight() const {
        std::lock_guard lock(mutex_);
        return maxInFlight_;
    }
    int inFlight() const {
        std::lock_guard lock(mutex_);
        return inFlight_;
    }
    // Returns quietly after ten seconds even if the count was not reached, so the caller's own
    // checks must catch that case. It is woken by the notify_all in send().
    void waitForInFlight(int count) const {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return inFlight_ >= count; });
    }

private:
    std::map<std::string, Reply> replies_;
    int gate_ = 0;
    mutable std::mutex mutex_;
    // The _any variant is needed because only it has waits that take a stop_token;
    // std::condition_variable does not.
    mutable std::condition_variable_any changed_;
    mutable std::vector<platform::HttpRequest> sent_;
    mutable int inFlight_ = 0;
    mutable int maxInFlight_ = 0;
};

struct Fixture {
    // Declared before client, whose initializer uses it: members are initialized in declaration
    // order. The test keeps this pointer to script replies and inspect requests.
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    SupabaseAccountClient client{SupabaseConfig{kBase, kKey}, transport, [] { return at(1'798'000'000); }};
};

// Copies the fields into a vector so that a comparison covers their order and any repeats.
std::vector<platform::HttpHeaders::Field> headers(const platform::HttpRequest& request) {
    return {request.headers.begin(), request.headers.end()};
}

// Only builds requests and compares them; nothing is sent. The order of headers, query parameters
// and JSON keys is part of the expectation.
TEST(ProfileAndDeviceRequestsTest, AreBuiltByteForByte) {
    const SupabaseAccountClient client{SupabaseConfig{kBase, kKey}, std::make_shared<ScriptedTransport>(),
                                       [] { return at(0); }};
    const AuthSession s = session();
    using Fields = std::vector<platform::HttpHeaders::Field>;
    const Fields plain{{"apikey", kKey}, {"Authorization", "Bearer " + kToken}, {"Accept", "application/json"}};
    const Fields minimal{{"apikey", kKey},
                         {"Authorization", "Bearer " + kToken},
                         {"Accept", "application/json"},
                         {"Prefer", "return=minimal"}};
    const Fields withBody{{"apikey", kKey},
                          {"Authorization", "Bearer " + kToken},
                          {"Accept", "application/json"},
                          {"Content-Type", "application/json"}};
    // Content-Type goes last, after Prefer, because the comparison is sensitive to order.
    Fields minimalWithBody = minimal;
    minimalWithBody.push_back({"Content-Type", "application/json"});

    struct Case {
        const char* name;
        platform::HttpRequest request;
        std::string method;
        std::string url;
        Fields headers;
        std::string body;
    };
    // The profile URL filters on user_id, while the devices URL names no user and the removal
    // selects by device id alone. Calls without arguments still post an empty JSON object.
    const Case cases[] = {
        {"profile", client.accountRequest(s, "profiles", "display_name"), "GET",
         kBase + "/rest/v1/profiles?select=display_name&user_id=eq." + kUser, plain, ""},
        {"devices", client.devicesRequest(s), "GET",
         kBase + "/rest/v1/devices?order=last_seen_at.desc&select=id,name,platform,app_version,last_seen_at", plain,
         ""},
        {"register", client.registerDeviceRequest(s, {"dev-1", "Pracovní Mac", "1.4.2"}, true), "POST",
         kBase + "/rest/v1/rpc/register_own_device", withBody,
         R"({"p_app_version":"1.4.2","p_device":"dev-1","p_name":"Pracovní Mac","p_replace":true})"},
        {"register again", client.registerDeviceRequest(s, {"dev-1", "Mac", "dev"}, false), "POST",
         kBase + "/rest/v1/rpc/register_own_device", withBody,
         R"({"p_app_version":"dev","p_device":"dev-1","p_name":"Mac","p_replace":false})"},
        {"display name", client.displayNameRequest(s, "Jana"), "PATCH",
         kBase + "/rest/v1/profiles?user_id=eq." + kUser, minimalWithBody, R"({"display_name":"Jana"})"},
        {"sync avatar", client.syncAvatarURLRequest(s), "POST", kBase + "/rest/v1/rpc/sync_my_avatar", withBody,
         "{}"},
        {"remove device", client.removeDeviceRequest(s, "dev-2"), "DELETE", kBase + "/rest/v1/devices?id=eq.dev-2",
         minimal, ""},
        {"delete account", client.deleteAccountRequest(s), "POST", kBase + "/rest/v1/rpc/delete_own_account",
         withBody, "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.request.method, c.method);
        EXPECT_EQ(c.request.url, c.url);
        EXPECT_EQ(headers(c.request), c.headers);
        EXPECT_EQ(c.request.body, c.body);
        EXPECT_EQ(c.request.timeout, std::chrono::duration<double>(60.0));
    }
}

// A count of zero or less gives an empty string.
std::string repeated(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

// The limits are 100 characters for a device name, 40 for an app version and 80 for a display
// name. They count what a reader sees as one character, not bytes or code points, so a cut can't
// split a joined emoji or strip an accent.
TEST(ProfileAndDeviceRequestsTest, CutTextsByUserPerceivedCharacters) {
    const SupabaseAccountClient client{SupabaseConfig{kBase, kKey}, std::make_shared<ScriptedTransport>(),
                                       [] { return at(0); }};
    // Three emoji linked by two zero-width joiners: 18 bytes and five code points, but one
    // perceived character.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 👨‍👩‍👧
    const std::string accented = "e\xCC\x81";  // e + combining acute
    struct Case {
        std::string name, version, sentName, sentVersion;
    };
    // In the second row, 99 letters plus the family make exactly 100 characters, so only the
    // trailing b is cut, although the kept text is 117 bytes long. The version works the same way:
    // 39 letters plus the accented e make 40, and the x is dropped.
    const Case registrations[] = {
        {repeated("a", 120), repeated("9", 41), repeated("a", 100), repeated("9", 40)},
        {repeated("a", 99) + family + "b", repeated("č", 39) + accented + "x", repeated("a", 99) + family,
         repeated("č", 39) + accented},
        {"Mac", "dev", "Mac", "dev"},
    };
    for (const Case& c : registrations) {
        const auto body =
            nlohmann::json::parse(client.registerDeviceRequest(session(), {"id-1", c.name, c.version}, true).body);
        EXPECT_EQ(body.at("p_name"), c.sentName);
        EXPECT_EQ(body.at("p_app_version"), c.sentVersion);
    }

    // Only an empty name becomes null. Blanks are neither trimmed nor treated as empty, so three
    // spaces are sent as they are.
    const std::pair<std::string, nlohmann::json> names[] = {
        {"", nullptr},
        {repeated("ř", 81), repeated("ř", 80)},
        {repeated("x", 79) + accented + "y", repeated("x", 79) + accented},
        {"   ", "   "},
        {" Jana ", " Jana "},
    };
    for (const auto& [name, sent] : names) {
        const auto body = nlohmann::json::parse(client.displayNameRequest(session(), name).body);
        EXPECT_EQ(body, (nlohmann::json{{"display_name", sent}})) << name;
    }
}

// Unconfirmed means a successful status whose body did not confirm the registration; failure
// covers the remaining TavrinError cases, such as a bad status.
enum class Outcome { confirmed, displaced, conflict, unconfirmed, failure };

// Registers once against a canned reply and turns the result into an Outcome. The text is written
// only when a TavrinError is caught, so it stays untouched for the other outcomes. Exceptions of
// other types pass through and fail the test.
Outcome registerWith(int status, const std::string& body, std::string* text = nullptr) {
    Fixture f;
    f.transport->answer("/rest/v1/rpc/register_own_device", {status, body});
    try {
        f.client.registerDevice(session(), {"id-1", "Mac", "1.0"}, true);
        return Outcome::confirmed;
    } catch (const DeviceDisplaced&) {
        return Outcome::displaced;
    } catch (const DeviceIDConflict&) {
        return Outcome::conflict;
    } catch (const TavrinError& error) {
        if (text) {
            *text = error.text();
        }
        // This exact error is what separates a reply that could not be confirmed from any other
        // failure.
        if (error == TavrinError::transport("Registraci tohoto počítače se nepodařilo ověřit.")) {
            return Outcome::unconfirmed;
        }
        return Outcome::failure;
    }
}

TEST(RegisterDeviceTest, ReadsTheReplyErrorFirstThenAllowed) {
    // A known error code wins over allowed, and codes match case-sensitively: Device_Displaced is
    // ignored, so allowed then decides. Only the JSON boolean true confirms; "true", 1 or an
    // object wrapped in an array do not. The body counts only for statuses in the 200s: 300 fails
    // even with allowed true, and 403 fails without being read as a displacement.
    const std::tuple<int, std::string, Outcome> cases[] = {
        {200, R"({"allowed":true})", Outcome::confirmed},
        {201, R"({"allowed":true,"other":1})", Outcome::confirmed},
        {200, R"({"allowed":false})", Outcome::unconfirmed},
        {200, R"({"allowed":"true"})", Outcome::unconfirmed},
        {200, R"({"allowed":1})", Outcome::unconfirmed},
        {200, "", Outcome::unconfirmed},
        {200, "<html>ok</html>", Outcome::unconfirmed},
        {200, R"([{"allowed":true}])", Outcome::unconfirmed},
        {200, R"({"error":"device_displaced","allowed":true})", Outcome::displaced},
        {200, R"({"error":"invalid_device"})", Outcome::conflict},
        {200, R"({"error":"invalid_device","allowed":true})", Outcome::conflict},
        {200, R"({"error":"Device_Displaced"})", Outcome::unconfirmed},
        {200, R"({"error":"Device_Displaced","allowed":true})", Outcome::confirmed},
        {200, R"({"error":7,"allowed":true})", Outcome::confirmed},
        {403, R"({"error":"device_displaced"})", Outcome::failure},
        {300, R"({"allowed":true})", Outcome::failure},
    };
    for (const auto& [status, body, expected] : cases) {
        EXPECT_EQ(registerWith(status, body), expected) << status << " " << body;
    }
    // The code from a refused reply ends up in the message text instead of choosing the exception
    // type.
    std::string text;
    registerWith(403, R"({"error":"device_displaced"})", &text);
    EXPECT_EQ(text, "Server účtu odpověděl chybou: device_displaced");
}

TEST(ProfileAndDeviceCallsTest, IgnoreTheBodyOfEverySuccessAndMapEveryFailure) {
    using Call = std::function<void(const SupabaseAccountClient&)>;
    const std::pair<std::string, Call> calls[] = {
        {"/rest/v1/profiles", [](const auto& c) { c.updateDisplayName(session(), "Jana"); }},
        {"/rest/v1/rpc/sync_my_avatar", [](const auto& c) { c.syncAvatarURL(session()); }},
        {"/rest/v1/devices", [](const auto& c) { c.removeDevice(session(), "dev-2"); }},
        {"/rest/v1/rpc/delete_own_account", [](const auto& c) { c.deleteAccount(session()); }},
    };
    for (const auto& entry : calls) {
        // Named copies: a lambda below cannot capture a structured binding under every compiler.
        const auto& path = entry.first;
        const auto& call = entry.second;
        SCOPED_TRACE(path);
        // 204 has no body and 299 is the top of the success range; none of the three bodies is an
        // object the call could use.
        for (const auto& [status, body] : {std::pair{200, std::string("not json")}, {204, ""}, {299, "[1]"}}) {
            // A new fixture for each reply, so the recorded paths hold this one call and show that
            // it sent nothing else.
            Fixture f;
            f.transport->answer(path, {status, body});
            EXPECT_NO_THROW(call(f.client));
            EXPECT_EQ(f.transport->sentPaths(), std::vector<std::string>{path});
        }
        Fixture f;
        f.transport->answer(path, {401, "{}"});
        EXPECT_EQ(testsupport::tavrinErrorOf([&] { call(f.client); }),
                  TavrinError::message("Přihlášení vypršelo. Přihlaste se znovu."));
    }
}

TEST(ServiceDateTest, ReadsInternetDateTimesWithAndWithoutFraction) {
    // Offsets are subtracted to reach UTC: 10:15:30.5+01:00 is 09:15:30.5Z, 3,600 seconds below
    // the first row. Nine fraction digits are rounded down to the tick of system_clock, which
    // differs between standard libraries, so the expected value is computed with the same floor.
    const std::pair<const char*, system_clock::time_point> dates[] = {
        {"2026-12-27T10:15:30.123Z", at(1'798'366'530, 123)},
        {"2026-12-27T10:15:30.5+01:00", at(1'798'362'930, 500)},
        {"2026-12-27T10:15:30Z", at(1'798'366'530)},
        {"2026-12-27T12:15:30+02:00", at(1'798'366'530)},
        {"2026-12-27T10:15:30.123456789Z",
         at(1'798'366'530) + std::chrono::floor<system_clock::duration>(std::chrono::nanoseconds(123'456'789))},
    };
    for (const auto& [text, date] : dates) {
        EXPECT_EQ(SupabaseAccountClient::parseServiceDate(text), date) << text;
    }
    // Each text breaks one form of the rule: a space for the T, a point with no digits after it,
    // no zone, no time, or no date at all. The rejected text is quoted in the message, even when
    // empty.
    for (const char* text : {"2026-12-27 10:15:30Z", "2026-12-27T10:15:30.Z", "2026-12-27T10:15:30", "2026-12-27",
                             "", "yesterday"}) {
        EXPECT_EQ(testsupport::tavrinErrorOf([&] { SupabaseAccountClient::parseServiceDate(text); }),
                  TavrinError::message(std::string("Neplatné datum: ") + text))
            << text;
    }
    // A JSON value that isn't a string raises the JSON library's type error, not the invalid-date
    // message.
    EXPECT_THROW(SupabaseAccountClient::parseServiceDate(1'798'366'530), nlohmann::json::type_error);
    EXPECT_THROW(SupabaseAccountClient::parseServiceDate(nullptr), nlohmann::json::type_error);
}

// The second row leaves out app_version, which is optional, and its 08:00+01:00 is 07:00 UTC, or
// 1,797,750,000.
const std::string kDeviceRows =
    R"([{"id":"d-new","name":"Pracovní Mac","platform":"macos","app_version":"1.4.2",)"
    R"("last_seen_at":"2026-12-27T10:15:30.123Z"},)"
    R"({"id":"d-old","name":"iPhone","platform":"ios","last_seen_at":"2026-12-20T08:00:00+01:00"}])";

// The null name in the second profile row doesn't override the first. The avatar stays empty
// because it comes from the identity, which this decoder isn't given.
TEST(SnapshotDecodingTest, TakesTheFirstProfileNameAndTheDevicesInReplyOrder) {
    const AccountSnapshot decoded = SupabaseAccountClient::snapshot(
        R"([{"display_name":"Jana","user_id":"x"},{"display_name":null}])", kDeviceRows);
    EXPECT_EQ(decoded, (AccountSnapshot{"Jana",
                                        {{"d-new", "Pracovní Mac", "macos", "1.4.2", at(1'798'366'530, 123)},
                                         {"d-old", "iPhone", "ios", std::nullopt, at(1'797'750'000)}},
                                        std::nullopt}));

    // No row, no key and null all mean no name, but an empty string is kept here. Replacing it
    // with the identity's name is left to loadSnapshot.
    const std::pair<const char*, std::optional<std::string>> names[] = {
        {"[]", std::nullopt},
        {R"([{}])", std::nullopt},
        {R"([{"display_name":null}])", std::nullopt},
        {R"([{"display_name":""}])", ""},
    };
    for (const auto& [profile, name] : names) {
        EXPECT_EQ(SupabaseAccountClient::snapshot(profile, "[]"), (AccountSnapshot{name, {}, std::nullopt}))
            << profile;
    }
}

TEST(SnapshotDecodingTest, OneBadValueFailsTheWholeReply) {
    // The second profile row is checked even though its name would never be used, so the number 5
    // fails the reply. For devices, platform and last_seen_at are required, and app_version may be
    // absent but not a number.
    const std::pair<const char*, const char*> bad[] = {
        {R"({"display_name":"Jana"})", "[]"},
        {R"([{"display_name":"Jana"},{"display_name":5}])", "[]"},
        {"[1]", "[]"},
        {"not json", "[]"},
        {"[]", R"({"id":"d"})"},
        {"[]", R"([{"id":"d","name":"Mac","platform":"macos","last_seen_at":null}])"},
        {"[]", R"([{"id":"d","name":"Mac","last_seen_at":"2026-12-27T10:15:30Z"}])"},
        {"[]", R"([{"id":"d","name":"Mac","platform":"macos","app_version":2,"last_seen_at":"2026-12-27T10:15:30Z"}])"},
    };
    for (const auto& [profile, devices] : bad) {
        EXPECT_THROW(SupabaseAccountClient::snapshot(profile, devices), nlohmann::json::exception)
            << profile << " " << devices;
    }
    // A date that is a string but malformed gives a TavrinError, unlike the wrong types above,
    // which surface as JSON exceptions.
    EXPECT_EQ(testsupport::tavrinErrorOf([] {
                  SupabaseAccountClient::snapshot(
                      "[]", R"([{"id":"d","name":"Mac","platform":"macos","last_seen_at":"2026-12-27 10:15:30Z"}])");
              }),
              TavrinError::message("Neplatné datum: 2026-12-27 10:15:30Z"));
}

TEST(IdentityMetadataTest, TakesTheFirstUsableNameAndHttpsPicture) {
    using Identity = SupabaseAccountClient::IdentityMetadata;
    // Names are tried as full_name, then name, and pictures as avatar_url, then picture. Spaces
    // and tabs are trimmed from a name, but a newline is kept; a blank or non-string value passes
    // the turn to the next field. A picture must start with lowercase https and contain no space,
    // and it isn't trimmed, so a leading blank rules it out.
    const std::pair<const char*, Identity> cases[] = {
        {R"({"user_metadata":{"full_name":"Jana Nováková","name":"jana","avatar_url":"https://a.test/1.png"}})",
         {"Jana Nováková", "https://a.test/1.png"}},
        {R"({"user_metadata":{"full_name":"   ","name":"Jana"}})", {"Jana", std::nullopt}},
        {R"({"user_metadata":{"full_name":" \tJana Nováková\t "}})", {"Jana Nováková", std::nullopt}},
        {R"({"user_metadata":{"full_name":"\nJana"}})", {"\nJana", std::nullopt}},
        {R"({"user_metadata":{"full_name":42,"name":"Jana"}})", {"Jana", std::nullopt}},
        {R"({"user_metadata":{"full_name":" ","name":"\t"}})", {std::nullopt, std::nullopt}},
        {R"({"user_metadata":{"avatar_url":"http://a.test/1.png","picture":"https://b.test/2.png"}})",
         {std::nullopt, "https://b.test/2.png"}},
        {R"({"user_metadata":{"avatar_url":17,"picture":"https://b.test/2.png"}})",
         {std::nullopt, "https://b.test/2.png"}},
        {R"({"user_metadata":{"avatar_url":"HTTPS://a.test/1.png"}})", {std::nullopt, std::nullopt}},
        {R"({"user_metadata":{"avatar_url":"https://a.test/my picture.png"}})", {std::nullopt, std::nullopt}},
        {R"({"user_metadata":{"avatar_url":" https://a.test/1.png"}})", {std::nullopt, std::nullopt}},
        {R"({"user_metadata":"Jana"})", {std::nullopt, std::nullopt}},
        {R"({"user_metadata":null})", {std::nullopt, std::nullopt}},
        {R"({"email":"jana@example.test"})", {std::nullopt, std::nullopt}},
        {R"(["user_metadata"])", {std::nullopt, std::nullopt}},
    };
    for (const auto& [body, identity] : cases) {
        EXPECT_EQ(SupabaseAccountClient::identityMetadata(body), identity) << body;
    }
    // Valid JSON of an unexpected shape just gives no name and no picture, but text that isn't
    // JSON throws. loadSnapshot has to absorb that.
    EXPECT_THROW(SupabaseAccountClient::identityMetadata("<html>"), nlohmann::json::parse_error);
}

const std::string kIdentity =
    R"({"id":"u","user_metadata":{"full_name":"Jana z Googlu","avatar_url":"https://a.test/j.png"}})";

TEST(LoadSnapshotTest, FillsAMissingNameAndTheAvatarFromTheIdentityThenSyncsTheAvatar) {
    // The identity's name is used when the profile has none or an empty one. A single space counts
    // as a name and stays, although a blank full_name in the identity would be skipped.
    const std::tuple<const char*, std::optional<std::string>> cases[] = {
        {R"([{"display_name":"Jana"}])", "Jana"},
        {"[]", "Jana z Googlu"},
        {R"([{"display_name":""}])", "Jana z Googlu"},
        {R"([{"display_name":" "}])", " "},
    };
    for (const auto& [profile, name] : cases) {
        Fixture f;
        f.transport->answer("/rest/v1/profiles", {200, profile});
        f.transport->answer("/rest/v1/devices", {200, kDeviceRows});
        f.transport->answer("/auth/v1/user", {200, kIdentity});
        f.transport->answer("/rest/v1/rpc/sync_my_avatar", {200, ""});
        const AccountSnapshot loaded = f.client.loadSnapshot(session());
        EXPECT_EQ(loaded.displayName, name) << profile;
        EXPECT_EQ(loaded.avatarURL, "https://a.test/j.png");
        EXPECT_EQ(loaded.devices.size(), 2u);
        // The sync needs the avatar from the identity reply, so it can only be the last request.
        EXPECT_EQ(f.transport->sentPaths().back(), "/rest/v1/rpc/sync_my_avatar");
    }
}

TEST(LoadSnapshotTest, AnUnusableIdentityOrAFailedSyncNeverFailsTheLoad) {
    struct Case {
        const char* name;
        ScriptedTransport::Reply identity;
        ScriptedTransport::Reply sync;
        std::optional<std::string> displayName;
        std::optional<std::string> avatar;
        // Whether a sync request is expected at all, not whether it succeeded: the third case
        // sends one that gets a 500.
        bool synced;
    };
    const Case cases[] = {
        {"identity failed", {500, "{}"}, {200, ""}, std::nullopt, std::nullopt, false},
        {"identity not json", {200, "<html>"}, {200, ""}, std::nullopt, std::nullopt, false},
        {"sync failed", {200, kIdentity}, {500, "{}"}, "Jana z Googlu", "https://a.test/j.png", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.transport->answer("/rest/v1/profiles", {200, "[]"});
        f.transport->answer("/rest/v1/devices", {200, "[]"});
        f.transport->answer("/auth/v1/user", c.identity);
        f.transport->answer("/rest/v1/rpc/sync_my_avatar", c.sync);
        // The failed sync still returns the name and avatar already read from the identity.
        EXPECT_EQ(f.client.loadSnapshot(session()), (AccountSnapshot{c.displayName, {}, c.avatar}));
        const auto paths = f.transport->sentPaths();
        EXPECT_EQ(std::count(paths.begin(), paths.end(), "/rest/v1/rpc/sync_my_avatar"), c.synced ? 1 : 0);
    }
}

TEST(LoadSnapshotTest, FailsWithTheProfileErrorFirstThenTheDevicesError) {
    struct Case {
        const char* name;
        ScriptedTransport::Reply profile;
        ScriptedTransport::Reply devices;
        TavrinError error;
    };
    // With both reads failing, the profile's 401 is reported and the devices' 500 is dropped. The
    // last case has two successful statuses and fails only when the device rows are decoded.
    const Case cases[] = {
        {"both", {401, "{}"}, {500, R"({"message":"devices down"})"},
         TavrinError::message("Přihlášení vypršelo. Přihlaste se znovu.")},
        {"devices", {200, "[]"}, {500, R"({"message":"devices down"})"},
         TavrinError::message("Server účtu odpověděl chybou: devices down")},
        {"bad date", {200, "[]"},
         {200, R"([{"id":"d","name":"Mac","platform":"macos","last_seen_at":"2026-12-27 10:15:30Z"}])"},
         TavrinError::message("Neplatné datum: 2026-12-27 10:15:30Z")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.transport->answer("/rest/v1/profiles", c.profile);
        f.transport->answer("/rest/v1/devices", c.devices);
        // The identity is good and carries an avatar, so the zero syncs below are due to the
        // failed load and not to a missing picture.
        f.transport->answer("/auth/v1/user", {200, kIdentity});
        EXPECT_EQ(testsupport::tavrinErrorOf([&] { f.client.loadSnapshot(session()); }), c.error);
        const auto paths = f.transport->sentPaths();
        EXPECT_EQ(std::count(paths.begin(), paths.end(), "/rest/v1/rpc/sync_my_avatar"), 0);
    }
}

TEST(LoadSnapshotTest, SendsItsThreeReadsTogether) {
    Fixture f;
    // Holds each read until three are in flight. If they were sent one after another, the first
    // would sit out the ten-second bound and the maximum would stay at 1.
    f.transport->gate(3);
    f.transport->answer("/rest/v1/profiles", {200, "[]"});
    f.transport->answer("/rest/v1/devices", {200, "[]"});
    f.transport->answer("/auth/v1/user", {200, kIdentity});
    f.transport->answer("/rest/v1/rpc/sync_my_avatar", {200, ""});
    f.client.loadSnapshot(session());
    EXPECT_EQ(f.transport->maxInFlight(), 3);
    const auto paths = f.transport->sentPaths();
    // The sync is sent after the reads, so the first three entries are the reads, in whatever
    // order their threads arrived. That's why they are compared as a set.
    const std::vector<std::string> reads(paths.begin(), paths.begin() + 3);
    EXPECT_EQ(std::set<std::string>(reads.begin(), reads.end()),
              (std::set<std::string>{"/rest/v1/profiles", "/rest/v1/devices", "/auth/v1/user"}));
    // Both lists keep the same recording order, so an index found among the paths picks the
    // matching full request.
    const auto identity = f.transport->sent().at(std::find(reads.begin(), reads.end(), "/auth/v1/user") - reads.begin());
    EXPECT_EQ(identity.method, "GET");
    EXPECT_EQ(identity.url, kBase + "/auth/v1/user");
    EXPECT_EQ(identity.body, "");
}

TEST(LoadSnapshotTest, ACancelledCallerStopsEveryReadAndWaitsForThem) {
    Fixture f;
    f.transport->gate(4);  // never reached: the reads wait until stopped
    std::stop_source caller;
    // Written by the load thread and read only after join(), so it needs no lock.
    std::optional<TavrinError> failure;
    std::thread load([&] {
        try {
            f.client.loadSnapshot(session(), caller.get_token());
        } catch (const TavrinError& error) {
            failure = error;
        }
    });
    // Stopping before all three reads are in flight would let the test pass without showing that
    // each of them is interrupted.
    f.transport->waitForInFlight(3);
    caller.request_stop();
    load.join();
    EXPECT_EQ(failure, TavrinError::transport("Server účtu není dostupný. Zkontrolujte připojení k internetu."));
    // Zero here means that loadSnapshot did not return while one of its reads was still inside
    // send(). The three recorded requests also show that no sync followed the cancelled load.
    EXPECT_EQ(f.transport->inFlight(), 0);
    EXPECT_EQ(f.transport->sent().size(), 3u);
}

}  // namespace
}  // namespace velmar
