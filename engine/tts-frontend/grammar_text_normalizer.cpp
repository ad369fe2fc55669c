/*
 * Passes text and a two-letter language code to a C normalisation library and returns its answer
 * as a C++ string. The shorter normalize supplies the library's own functions; the longer one does
 * the work with whichever pair it is given.
 */
#include "engine/tts-frontend/grammar_text_normalizer.h"

#include "engine/tts-frontend/library_string.h"
#include "text-normalisation/textproc.h"

namespace coravox {

std::optional<GrammarTextNormalizer::Language> GrammarTextNormalizer::languageFromRawValue(std::string_view rawValue) {
    // The lookup goes through rawValue, so a new language must be added both to this list and to
    // the switch below.
    for (const Language language : {Language::english, Language::mandarin, Language::japanese, Language::french,
                                    Language::spanish, Language::german, Language::hindi}) {
        if (GrammarTextNormalizer::rawValue(language) == rawValue) return language;
    }
    return std::nullopt;
}

std::string_view GrammarTextNormalizer::rawValue(Language language) {
    switch (language) {
        case Language::english: return "en";
        case Language::mandarin: return "zh";
        case Language::japanese: return "ja";
        case Language::french: return "fr";
        case Language::spanish: return "es";
        case Language::german: return "de";
        case Language::hindi: return "hi";
    }
    // Reached only by a value outside the enumerators.
    return "en";
}

const GrammarTextNormalizer::Binding& GrammarTextNormalizer::library() {
    static const Binding binding{textproc_tn_fst, textproc_free_string};
    return binding;
}

std::string GrammarTextNormalizer::normalize(std::string_view text, Language language) {
    return normalize(text, language, library());
}

std::string GrammarTextNormalizer::normalize(std::string_view text, Language language, const Binding& binding) {
    // The C interface reads up to the first NUL, so a text holding one arrives cut there.
    const std::string input(text);
    const std::string code(rawValue(language));
    // The returned string goes together with the release function of the same binding, since
    // memory must be freed by the side that allocated it.
    auto spoken = takeLibraryString(binding.normalize(input.c_str(), code.c_str()), binding.release);
    // The fallback is the full input, including anything after a NUL.
    return spoken ? std::move(*spoken) : input;
}

}  // namespace coravox
