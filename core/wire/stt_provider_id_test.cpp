/*
 * Pins down the constants of each speech provider and the conversions built on them: raw string,
 * dictation choice, default model and JSON. Most tests are tables or loops over allCases. One test
 * also reads the shared provider defaults, so it depends on their content as well as on the code.
 */
#include "core/wire/stt_provider_id.h"

#include <gtest/gtest.h>

#include "core/wire/provider_defaults.h"

namespace velmar {
namespace {

TEST(STTProviderID, ConstantsOfEveryCase) {
    struct Row {
        STTProviderID id;
        const char* raw;
        const char* title;
        int sampleRate;
        bool isLocal;
    };
    // Rows follow the order of allCases, because the loop compares the two by index.
    const Row rows[] = {
        {STTProviderID::soniox, "soniox", "Soniox", 16000, false},
        {STTProviderID::deepgram, "deepgram", "Deepgram", 16000, false},
        {STTProviderID::openai, "openai", "OpenAI Transcribe", 24000, false},
        {STTProviderID::parakeetRedux, "parakeetRedux", "Parakeet Redux (lokálně)", 16000, true},
    };
    // Stops the test when a provider is added without a row here, before the loop could leave it
    // unchecked.
    ASSERT_EQ(STTProviderID::allCases.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(STTProviderID::allCases[i], row.id);
        EXPECT_EQ(row.id.rawValue(), row.raw);
        EXPECT_EQ(row.id.id(), row.raw);
        EXPECT_EQ(row.id.title(), row.title);
        EXPECT_EQ(row.id.sampleRate(), row.sampleRate);
        EXPECT_EQ(row.id.isLocal(), row.isLocal);
        EXPECT_EQ(fromRaw<STTProviderID>(row.raw), row.id);
    }
    EXPECT_EQ(STTProviderID::selectableForDictation,
              (std::array<STTProviderID, 2>{STTProviderID::soniox, STTProviderID::parakeetRedux}));
}

TEST(STTProviderID, FromRawIsExactAndCaseSensitive) {
    // "redux" is the on-device provider's model name, not its raw value, and surrounding spaces
    // are not trimmed.
    for (const char* raw : {"", "Soniox", "SONIOX", "parakeetredux", " soniox", "soniox ", "redux"}) {
        EXPECT_EQ(STTProviderID::fromRaw(raw), std::nullopt) << '"' << raw << '"';
    }
}

TEST(STTProviderID, DictationChoiceFallsBackToSoniox) {
    struct Row {
        std::optional<std::string_view> saved;
        STTProviderID expected;
    };
    // "deepgram" and "openai" are valid raw values that are not offered for dictation; "Soniox"
    // and "whisper" match no provider at all. Both groups end in the same fallback.
    const Row rows[] = {
        {std::nullopt, STTProviderID::soniox},
        {"deepgram", STTProviderID::soniox},
        {"openai", STTProviderID::soniox},
        {"Soniox", STTProviderID::soniox},
        {"whisper", STTProviderID::soniox},
        {"", STTProviderID::soniox},
        {"soniox", STTProviderID::soniox},
        {"parakeetRedux", STTProviderID::parakeetRedux},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(STTProviderID::dictationChoice(row.saved), row.expected) << row.saved.value_or("<none>");
    }
}

TEST(STTProviderID, DefaultModelComesFromTheDefaultsExceptOnDevice) {
    // The "other" entry is a decoy: the on-device provider must answer "redux" even when the
    // defaults name a model for it. soniox and openai are left out to show the empty result.
    ProviderDefaults defaults{{{"deepgram", "nova-x"}, {"parakeetRedux", "other"}}, "p", "v"};
    EXPECT_EQ(STTProviderID(STTProviderID::deepgram).defaultModel(defaults), "nova-x");
    EXPECT_EQ(STTProviderID(STTProviderID::soniox).defaultModel(defaults), "");
    EXPECT_EQ(STTProviderID(STTProviderID::openai).defaultModel(defaults), "");
    EXPECT_EQ(STTProviderID(STTProviderID::parakeetRedux).defaultModel(defaults), "redux");

    // The shipped defaults name a model for every cloud provider.
    for (STTProviderID id : STTProviderID::allCases) {
        if (id.isLocal()) continue;
        EXPECT_FALSE(id.defaultModel().empty()) << id;
        // The overload without arguments must give the shared entry unchanged. at() throws if the
        // key is missing, so a gap cannot pass unnoticed.
        EXPECT_EQ(id.defaultModel(), ProviderDefaults::shared().models.at(std::string(id.rawValue())));
    }
    EXPECT_EQ(STTProviderID(STTProviderID::parakeetRedux).defaultModel(), "redux");
}

TEST(STTProviderID, JsonIsTheRawString) {
    for (STTProviderID id : STTProviderID::allCases) {
        const nlohmann::json j = id;
        EXPECT_EQ(j.dump(), "\"" + std::string(id.rawValue()) + "\"");
        EXPECT_EQ(j.get<STTProviderID>(), id);
    }
    // The first three are strings that match no raw value, the rest are not strings. An array
    // holding a valid name is not unwrapped.
    for (const char* bad : {R"("Soniox")", R"("")", R"("whisper")", "1", "null", R"(["soniox"])"}) {
        EXPECT_THROW(nlohmann::json::parse(bad).get<STTProviderID>(), nlohmann::json::exception) << bad;
    }
}

}  // namespace
}  // namespace velmar
