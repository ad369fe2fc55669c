/*
 * Checks decoding against files written to a temporary directory, and the shared value against the
 * resource that ships. The fixture writes a text under the name load() looks for, then loads it
 * through a bundle pointing at that directory.
 */
#include "core/wire/provider_defaults.h"

#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/wire/tavrin_error.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

class ProviderDefaultsLoad : public ::testing::Test {
protected:
    ProviderDefaults loadText(const std::string& text) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before load() reads it. Opening also truncates, so a later text in the same
        // test replaces the earlier one.
        std::ofstream(dir.path() / "provider-defaults.json") << text;
        return ProviderDefaults::load(ResourceBundle({dir.path()}));
    }
    testsupport::TempDir dir;
};

TEST_F(ProviderDefaultsLoad, DecodesAllThreeKeys) {
    auto defaults = loadText(R"({"models":{"soniox":"a","deepgram":"b"},"polishModel":"p",
                                 "verifiedAt":"2026-01-01","comment":"extra keys are ignored"})");
    EXPECT_EQ(defaults, (ProviderDefaults{{{"soniox", "a"}, {"deepgram", "b"}}, "p", "2026-01-01"}));
}

TEST_F(ProviderDefaultsLoad, AnyFaultIsAMessageError) {
    // Covers unparsable text, each key missing in turn, wrong value types and a top level that is
    // not an object.
    const char* broken[] = {
        "",
        "{",
        R"({"polishModel":"p","verifiedAt":"v"})",
        R"({"models":{},"verifiedAt":"v"})",
        R"({"models":{},"polishModel":"p"})",
        R"({"models":{"soniox":3},"polishModel":"p","verifiedAt":"v"})",
        R"({"models":[],"polishModel":"p","verifiedAt":"v"})",
        R"({"models":{},"polishModel":null,"verifiedAt":"v"})",
        R"([])",
    };
    for (const char* text : broken) {
        try {
            loadText(text);
            // Unlike FAIL(), this does not return, so the remaining texts are still tried.
            ADD_FAILURE() << "decoded: " << text;
        } catch (const TavrinError& e) {
            EXPECT_EQ(e.kind(), TavrinError::Kind::message);
            EXPECT_NE(e.text().find("provider-defaults.json"), std::string::npos) << e.text();
        }
    }
}

TEST_F(ProviderDefaultsLoad, MissingResourceIsAMessageError) {
    try {
        ProviderDefaults::load(ResourceBundle({dir.path()}));
        ADD_FAILURE() << "loaded a missing resource";
    } catch (const TavrinError& e) {
        EXPECT_EQ(e.kind(), TavrinError::Kind::message);
        EXPECT_NE(e.text().find("provider-defaults.json"), std::string::npos) << e.text();
    }
}

TEST(ProviderDefaults, SharedIsTheShippedFileLoadedOnce) {
    std::vector<const ProviderDefaults*> seen(8);
    {
        // The threads join when this inner block ends, so the slots are all written before they
        // are compared below.
        std::vector<std::jthread> threads;
        for (auto& slot : seen) threads.emplace_back([&slot] { slot = &ProviderDefaults::shared(); });
    }
    for (const auto* p : seen) EXPECT_EQ(p, seen.front());

    const ProviderDefaults& shared = *seen.front();
    for (const char* provider : {"soniox", "deepgram", "openai"}) {
        // ASSERT stops the test here, as at() on the next line would throw for an absent provider.
        ASSERT_TRUE(shared.models.contains(provider)) << provider;
        EXPECT_FALSE(shared.models.at(provider).empty()) << provider;
    }
    EXPECT_FALSE(shared.polishModel.empty());
    // Has to be changed together with the date in the shipped resource.
    EXPECT_EQ(shared.verifiedAt, "2026-12-21");
}

}  // namespace
}  // namespace velmar
