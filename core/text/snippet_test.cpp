/*
 * Pins how snippets and their modes are stored and shown: raw strings, Czech titles, JSON keys and
 * the input that must be refused. The JSON tests run nlohmann's conversions in both directions and
 * share one fixed id. Refusals are tested by damaging one member of a document that is known to
 * decode.
 */
#include "core/text/snippet.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

// The result is dereferenced unchecked during static initialisation, so the literal must stay a
// valid UUID.
const platform::Uuid kID = *platform::Uuid::fromString("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");

TEST(SnippetMode, RawValuesTitlesAndCases) {
    ASSERT_EQ(allCases<Snippet::Mode>().size(), 2u);
    EXPECT_EQ(allCases<Snippet::Mode>()[0], Snippet::Mode::standalone);
    EXPECT_EQ(allCases<Snippet::Mode>()[1], Snippet::Mode::anywhere);
    EXPECT_EQ(rawValue(Snippet::Mode::standalone), "standalone");
    EXPECT_EQ(id(Snippet::Mode::anywhere), "anywhere");
    EXPECT_EQ(title(Snippet::Mode::standalone), "samostatně (celý diktát nebo věta)");
    EXPECT_EQ(title(Snippet::Mode::anywhere), "kdekoli ve větě");
    EXPECT_EQ(fromRaw<Snippet::Mode>("anywhere"), Snippet::Mode::anywhere);
    // Raw values match by exact case, and an empty string gives nothing instead of the first case.
    EXPECT_EQ(fromRaw<Snippet::Mode>("Anywhere"), std::nullopt);
    EXPECT_EQ(fromRaw<Snippet::Mode>(""), std::nullopt);
}

TEST(SnippetJson, WritesAllSixKeys) {
    const Snippet snippet(kID, "podpis", "S pozdravem", Snippet::Mode::anywhere, false, false);
    const nlohmann::json j = snippet;
    // Parsed values are compared, so key order and spacing don't matter, but an extra or missing
    // key fails.
    EXPECT_EQ(j, nlohmann::json::parse(R"({"id":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0","trigger":"podpis",
        "expansion":"S pozdravem","mode":"anywhere","enabled":false,"tolerant":false})"));
    EXPECT_EQ(j.get<Snippet>(), snippet);
}

TEST(SnippetJson, ReadsTolerantAsTrueWhenMissingOrNull) {
    // The first row leaves the key out, the second sets it to null; the fragment brings its own
    // comma so both texts stay valid JSON. The id is in lower case here yet must equal kID.
    for (const char* tolerant : {"", R"(,"tolerant":null)"}) {
        const std::string text = std::string(R"({"id":"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0","trigger":"t",)") +
                                 R"("expansion":"e","mode":"standalone","enabled":true)" + tolerant + "}";
        const Snippet snippet = nlohmann::json::parse(text).get<Snippet>();
        EXPECT_TRUE(snippet.tolerant) << text;
        EXPECT_EQ(snippet.id, kID);
        EXPECT_EQ(snippet.mode, Snippet::Mode::standalone);
    }
}

TEST(SnippetJson, RejectsMissingKeysWrongTypesAndUnknownModes) {
    const nlohmann::json valid = nlohmann::json::parse(R"({"id":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",
        "trigger":"t","expansion":"e","mode":"anywhere","enabled":true,"tolerant":true})");
    // If this document did not decode, every throw below could come from the wrong cause.
    ASSERT_NO_THROW(valid.get<Snippet>());
    // "tolerant" is not in the list because a snippet without it is still valid.
    for (const char* key : {"id", "trigger", "expansion", "mode", "enabled"}) {
        nlohmann::json broken = valid;
        broken.erase(key);
        EXPECT_THROW(broken.get<Snippet>(), nlohmann::json::exception) << key;
    }
    // Nothing is coerced: the string "true" and the number 1 are not booleans, and null is refused
    // for "expansion" although "tolerant" accepts it.
    const std::pair<const char*, nlohmann::json> wrong[] = {
        {"id", "not-a-uuid"},  {"id", 7},   {"trigger", 1},      {"expansion", nullptr},
        {"mode", "sometimes"}, {"mode", 0}, {"enabled", "true"}, {"tolerant", 1},
    };
    for (const auto& [key, value] : wrong) {
        nlohmann::json broken = valid;
        broken[key] = value;
        EXPECT_THROW(broken.get<Snippet>(), nlohmann::json::exception) << key << " = " << value;
    }
    EXPECT_THROW(nlohmann::json::array().get<Snippet>(), nlohmann::json::exception);
}

TEST(SnippetJson, ModeAlone) {
    EXPECT_EQ(nlohmann::json(Snippet::Mode::standalone), "standalone");
    EXPECT_EQ(nlohmann::json("anywhere").get<Snippet::Mode>(), Snippet::Mode::anywhere);
    // An unknown mode must throw; nlohmann's own enum macro would quietly give the first case.
    EXPECT_THROW(nlohmann::json("everywhere").get<Snippet::Mode>(), nlohmann::json::exception);
}

}  // namespace
}  // namespace velmar
