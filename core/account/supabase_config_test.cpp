/*
 * Checks that the account service's configuration is decoded from JSON text as intended and
 * encoded back to the same value. Accepted input is compared as a whole value. Refused input is
 * split by who reports the problem: the decoder's own checks give a TavrinError with a fixed text,
 * while broken JSON or a wrong shape gives the JSON library's exception.
 */
#include "core/account/supabase_config.h"

#include <gtest/gtest.h>

#include "core/wire/tavrin_error.h"
#include "tests/support/tavrin_error_probe.h"

namespace velmar {
namespace {

// This text and the next must stay equal to the ones thrown in from_json.
constexpr const char* kBadURL = "supabase-config.json: neplatná URL.";
constexpr const char* kNoKey = "supabase-config.json: chybí publishable key.";

TEST(SupabaseConfig, LoadTrimsBothValuesAndIgnoresOtherKeys) {
    // The \\n, \\t and \\r are JSON escapes, so the parser has turned them into real control
    // characters before the trimming runs.
    const auto config = SupabaseConfig::load(
        "{\"url\": \"  https://abc.example.co\\n\", \"publishable_key\": \"\\t sb_pub \\r\\n\", \"extra\": 1}");
    EXPECT_EQ(config, (SupabaseConfig{"https://abc.example.co", "sb_pub"}));
}

TEST(SupabaseConfig, BadValuesAreRefusedWithTheirMessage) {
    const struct {
        const char* json;
        const char* message;
    } cases[] = {
        {R"({"url":"http://abc.example.co","publishable_key":"k"})", kBadURL},
        {R"({"url":"HTTPS://abc.example.co","publishable_key":"k"})", kBadURL},
        {R"({"url":"https:///rest","publishable_key":"k"})", kBadURL},
        {R"({"url":"https:abc","publishable_key":"k"})", kBadURL},
        {R"({"url":"abc.example.co","publishable_key":"k"})", kBadURL},
        {R"({"url":"https://a b.co","publishable_key":"k"})", kBadURL},
        {R"({"url":"","publishable_key":"k"})", kBadURL},
        // The URL is checked first, so a bad address hides a missing key's message.
        {R"({"url":"http://abc.example.co","publishable_key":""})", kBadURL},
        {R"({"url":"https://abc.example.co","publishable_key":"   \n"})", kNoKey},
        {R"({"url":"https://abc.example.co","publishable_key":""})", kNoKey},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(testsupport::tavrinErrorOf([&] { SupabaseConfig::load(c.json); }), TavrinError::message(c.message))
            << c.json;
    }
}

TEST(SupabaseConfig, MissingOrMistypedKeysAndBadJsonFailWithTheReadersError) {
    const char* cases[] = {
        R"({"publishable_key":"k"})",
        R"({"url":"https://abc.example.co"})",
        R"({"url":7,"publishable_key":"k"})",
        R"({"url":"https://abc.example.co","publishable_key":null})",
        R"(["https://abc.example.co","k"])",
        R"({"url":)",
    };
    // A missing key fails in at(), 7 and null fail in get<std::string>(), and the array fails
    // because at() with a key needs an object.
    for (const char* json : cases) {
        EXPECT_THROW(SupabaseConfig::load(json), nlohmann::json::exception) << json;
    }
}

TEST(SupabaseConfig, EncodesTheFilesTwoKeysAndReadsThemBack) {
    const SupabaseConfig config{"https://abc.example.co/base", "sb_pub"};
    const nlohmann::json json = config;
    // nlohmann::json sorts object keys, so publishable_key comes first although to_json lists url
    // first.
    EXPECT_EQ(json.dump(), R"({"publishable_key":"sb_pub","url":"https://abc.example.co/base"})");
    EXPECT_EQ(json.get<SupabaseConfig>(), config);
}

}  // namespace
}  // namespace velmar
