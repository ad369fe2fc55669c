/*
 * Keeps one row per language and serves the name, the token id and the ten-id prompt from it, so a
 * row's position and contents are the only thing to change when a language changes.
 */
#include "engine/asr-extra/cohere/cohere_asr_config.h"

namespace coravox::CohereAsrConfig {

namespace cohere_config_local {

struct CohereLanguageEntry {
    Language language;
    std::string_view name;
    std::int32_t token;
};

// Rows must follow the order of Language's enumerators; one row out of place gives a wrong name
// and token without any error.
constexpr std::array<CohereLanguageEntry, 14> kCohereLanguages{{
    {Language::english, "English", 62},
    {Language::french, "French", 69},
    {Language::german, "German", 76},
    {Language::spanish, "Spanish", 169},
    {Language::italian, "Italian", 97},
    {Language::portuguese, "Portuguese", 149},
    {Language::dutch, "Dutch", 60},
    {Language::polish, "Polish", 148},
    {Language::greek, "Greek", 77},
    {Language::arabic, "Arabic", 28},
    {Language::japanese, "Japanese", 98},
    {Language::chinese, "Chinese", 50},
    {Language::vietnamese, "Vietnamese", 194},
    {Language::korean, "Korean", 110},
}};

// In declaration order, so a language's value is its index.
const CohereLanguageEntry& cohereEntryOf(Language language) {
    return kCohereLanguages[static_cast<std::size_t>(language)];
}

}  // namespace cohere_config_local

using namespace cohere_config_local;

std::string_view englishName(Language language) { return cohereEntryOf(language).name; }
std::int32_t tokenId(Language language) { return cohereEntryOf(language).token; }

// The language's id fills the fifth and sixth places, so German gives 13764, 7, 4, 16, 76, 76, 5,
// 9, 11, 13.
std::array<std::int32_t, 10> promptSequence(Language language) {
    using namespace SpecialTokens;
    const std::int32_t id = tokenId(language);
    return {wordBoundary, startOfContext, startToken, emoUndefined, id, id, pnc, noitn, notimestamp, nodiarize};
}

}  // namespace coravox::CohereAsrConfig
