/*
 * Checks the keys, titles and default models against a literal table in the order of allCases,
 * takes each key through the lookup and JSON both ways, then tries inputs that must be refused.
 */
#include "speech/polish/polish_provider_id.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace velmar {
namespace {

TEST(PolishProviderID, CarriesItsStoredNamesTitlesAndDefaults) {
    struct Case {
        PolishProviderID id;
        const char* raw;
        const char* title;
        const char* defaultModel;
    };
    const Case cases[] = {
        {PolishProviderID::openai, "openai", "OpenAI", ""},
        {PolishProviderID::anthropic, "anthropic", "Anthropic (Claude)", "claude-haiku-4-5-20251001"},
        {PolishProviderID::gemini, "gemini", "Google Gemini", "gemini-2.5-flash"},
    };
    // The loop below indexes the table and allCases up to 3, so a different count has to end the
    // test here.
    ASSERT_EQ(PolishProviderID::allCases.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(PolishProviderID::allCases[i], c.id);
        EXPECT_EQ(c.id.rawValue(), c.raw);
        EXPECT_EQ(c.id.id(), c.raw);
        EXPECT_EQ(c.id.keychainAccount(), c.raw);
        EXPECT_EQ(c.id.title(), c.title);
        EXPECT_EQ(c.id.defaultModel(), c.defaultModel);
        EXPECT_EQ(PolishProviderID::fromRaw(c.raw), c.id);
        EXPECT_EQ(nlohmann::json(c.id), c.raw);
        EXPECT_EQ(nlohmann::json(c.raw).get<PolishProviderID>(), c.id);
    }
    EXPECT_EQ(PolishProviderID::fromRaw("OpenAI"), std::nullopt);
    // The two refusals take different paths: "claude" is a string that matches no raw value, while
    // 1 is not a string and fails before the lookup.
    EXPECT_THROW(nlohmann::json("claude").get<PolishProviderID>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json(1).get<PolishProviderID>(), nlohmann::json::exception);
}

}  // namespace
}  // namespace velmar
