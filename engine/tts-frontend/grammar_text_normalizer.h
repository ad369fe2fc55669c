#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace coravox {

// Written → spoken text through the text-normalisation library's grammars for one language.
// Never fails: wherever the library gives no result (an unknown code, text it cannot read, a
// language without its grammars) the input comes back unchanged. Safe on any thread.
struct GrammarTextNormalizer {
    enum class Language { english, mandarin, japanese, french, spanish, german, hindi };

    // "en", "zh", "ja", "fr", "es", "de", "hi"; any other text (case matters) gives nothing.
    static std::optional<Language> languageFromRawValue(std::string_view rawValue);
    static std::string_view rawValue(Language language);

    // The library's grammar function and the release of the strings it returns. Tests hand in a
    // stand-in over project-made grammars; everything else uses `library()`.
    struct Binding {
        char* (*normalize)(const char* input, const char* language);
        void (*release)(char* text);
    };
    static const Binding& library();

    static std::string normalize(std::string_view text, Language language);
    static std::string normalize(std::string_view text, Language language, const Binding& binding);
};

}  // namespace coravox
