/*
 * Runs loadSupabaseConfig on real files in a temporary directory. A table of cases covers accepted
 * content, a missing file and malformed or incomplete content, all through one parameterized test
 * body; a separate test covers the size limit. Refused cases also check that the error text does
 * not give away the key.
 */
#include "app/account/supabase_config_file.h"

#include <fstream>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "core/wire/tavrin_error.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

// One row of the table; the name becomes the test's suffix, so it must be unique and alphanumeric.
struct ConfigCase {
    const char* name;
    std::optional<std::string> content;  // none: no file
    std::optional<std::string> url;      // the accepted address, none for an error
};

class SupabaseConfigLoading : public testing::TestWithParam<ConfigCase> {};

TEST_P(SupabaseConfigLoading, AcceptsOnlyAnHttpsServiceWithAKey) {
    testsupport::TempDir dir;
    const auto path = dir.path() / "supabase-config.json";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is loaded.
    if (GetParam().content) std::ofstream(path) << *GetParam().content;
    const auto result = loadSupabaseConfig(path);
    if (GetParam().url) {
        // The streamed std::get runs only when the assertion fails, when the result does hold a
        // string; on success it would throw.
        ASSERT_TRUE(std::holds_alternative<SupabaseConfig>(result)) << std::get<std::string>(result);
        EXPECT_EQ(std::get<SupabaseConfig>(result).url, *GetParam().url);
        // Each row that expects a url must therefore carry this same key.
        EXPECT_EQ(std::get<SupabaseConfig>(result).publishableKey, "pk-secret-1");
    } else {
        ASSERT_TRUE(std::holds_alternative<std::string>(result));
        const auto& error = std::get<std::string>(result);
        EXPECT_FALSE(error.empty());
        // This has force only in rows whose content holds the key, such as Http or NotAnObject;
        // for Missing or NoKey it passes trivially.
        EXPECT_EQ(error.find("pk-secret-1"), std::string::npos) << "the key never goes into an error";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SupabaseConfigLoading,
    testing::Values(
        ConfigCase{"Valid", R"({"url":"https://abc.supabase.co","publishable_key":"pk-secret-1"})",
                   "https://abc.supabase.co"},
        ConfigCase{"ExtraMembersIgnored", R"({"url":"https://x.example","publishable_key":"pk-secret-1","n":1})",
                   "https://x.example"},
        ConfigCase{"Missing", std::nullopt, std::nullopt},
        ConfigCase{"NotJson", "url=https://x", std::nullopt},
        ConfigCase{"NotAnObject", R"(["https://x.example","pk-secret-1"])", std::nullopt},
        ConfigCase{"Http", R"({"url":"http://abc.supabase.co","publishable_key":"pk-secret-1"})", std::nullopt},
        ConfigCase{"NoHost", R"({"url":"https://","publishable_key":"pk-secret-1"})", std::nullopt},
        ConfigCase{"NoUrl", R"({"publishable_key":"pk-secret-1"})", std::nullopt},
        ConfigCase{"UrlNotText", R"({"url":7,"publishable_key":"pk-secret-1"})", std::nullopt},
        ConfigCase{"EmptyKey", R"({"url":"https://x.example","publishable_key":""})", std::nullopt},
        ConfigCase{"NoKey", R"({"url":"https://x.example"})", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SupabaseConfigLoadingTest, RefusesAnOversizedFile) {
    testsupport::TempDir dir;
    const auto path = dir.path() / "supabase-config.json";
    // The url and key have the form of an accepted row and extra members are ignored, so size is
    // the reason to refuse: 70000 bytes of padding alone exceed the limit of 65536.
    std::ofstream(path) << R"({"url":"https://x.example","publishable_key":"k","pad":")" << std::string(70000, 'a')
                        << "\"}";
    EXPECT_TRUE(std::holds_alternative<std::string>(loadSupabaseConfig(path)));
}

}  // namespace
}  // namespace velmar
