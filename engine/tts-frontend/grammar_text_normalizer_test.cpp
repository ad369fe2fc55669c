#include "engine/tts-frontend/grammar_text_normalizer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "text-normalisation/fst/normalizers.h"
#include "text-normalisation/fst/testing/toy_grammars.h"

namespace coravox {
namespace {

using GrammarLanguage = GrammarTextNormalizer::Language;

// A grammar function with the C interface's conventions over the project-made English and
// Chinese test grammars. It remembers what it was handed and which of its strings are still out.
struct ToyGrammarLibrary {
    static inline std::vector<std::string> inputs;
    static inline std::vector<std::string> languages;
    static inline std::set<char*> outstanding;
    static inline int releases = 0;

    static void reset() {
        inputs.clear();
        languages.clear();
        outstanding.clear();
        releases = 0;
    }

    static char* normalize(const char* input, const char* language) {
        if (input == nullptr || language == nullptr) return nullptr;
        inputs.emplace_back(input);
        languages.emplace_back(language);
        std::optional<textproc::fst::Language> grammar;
        if (std::strcmp(language, "en") == 0) grammar = textproc::fst::Language::en;
        if (std::strcmp(language, "zh") == 0) grammar = textproc::fst::Language::zh;
        if (!grammar) return nullptr;
        const auto spoken = textproc::fst::normalize_with(textproc::fst::testing::toy_grammars(), *grammar, input);
        if (!spoken) return nullptr;
        char* out = new char[spoken->size() + 1];
        std::memcpy(out, spoken->c_str(), spoken->size() + 1);
        outstanding.insert(out);
        return out;
    }

    static void release(char* text) {
        ++releases;
        ASSERT_EQ(outstanding.erase(text), 1u) << "released a string it did not hand out";
        delete[] text;
    }

    static constexpr GrammarTextNormalizer::Binding binding{normalize, release};
};

TEST(GrammarTextNormalizer, LanguagesByRawValue) {
    const struct {
        GrammarLanguage language;
        const char* raw;
    } languages[] = {
        {GrammarLanguage::english, "en"}, {GrammarLanguage::mandarin, "zh"}, {GrammarLanguage::japanese, "ja"},
        {GrammarLanguage::french, "fr"},  {GrammarLanguage::spanish, "es"},  {GrammarLanguage::german, "de"},
        {GrammarLanguage::hindi, "hi"},
    };
    for (const auto& l : languages) {
        EXPECT_EQ(GrammarTextNormalizer::rawValue(l.language), l.raw);
        EXPECT_EQ(GrammarTextNormalizer::languageFromRawValue(l.raw), l.language) << l.raw;
    }
    for (const char* other : {"EN", "Zh", "eng", "en-US", "en ", "", "pt", "e"}) {
        EXPECT_EQ(GrammarTextNormalizer::languageFromRawValue(other), std::nullopt) << '"' << other << '"';
    }
}

// The library ships no language's grammars, so it gives NULL and every text comes back as given.
TEST(GrammarTextNormalizer, KeepsTheTextWhereTheLibraryGivesNothing) {
    const std::string withNul("23\0 apples", 10);
    for (const GrammarLanguage language :
         {GrammarLanguage::english, GrammarLanguage::mandarin, GrammarLanguage::japanese, GrammarLanguage::french,
          GrammarLanguage::spanish, GrammarLanguage::german, GrammarLanguage::hindi}) {
        for (const std::string& text :
             {std::string("I have 23 apples."), std::string(""), std::string("\xFF 7"), withNul}) {
            EXPECT_EQ(GrammarTextNormalizer::normalize(text, language), text)
                << GrammarTextNormalizer::rawValue(language) << ": " << text;
        }
    }
}

TEST(GrammarTextNormalizer, CopiesAndReleasesWhatAProjectMadeGrammarGives) {
    const struct {
        std::string input;
        GrammarLanguage language;
        std::string expected;
        const char* code;
    } cases[] = {
        {"I have 23 apples.", GrammarLanguage::english, "I have twenty three apples.", "en"},
        {"a 8 hour day", GrammarLanguage::english, "an eight hour day", "en"},
        {"我有23个苹果", GrammarLanguage::mandarin, "我有二十三个苹果", "zh"},
        // The test set has no French grammars: NULL, and the caller keeps its text.
        {"J'ai 23 pommes.", GrammarLanguage::french, "J'ai 23 pommes.", "fr"},
        // Across the C interface a text ends at its first NUL.
        {std::string("23\0 apples", 10), GrammarLanguage::english, "twenty three", "en"},
    };
    for (const auto& c : cases) {
        ToyGrammarLibrary::reset();
        EXPECT_EQ(GrammarTextNormalizer::normalize(c.input, c.language, ToyGrammarLibrary::binding), c.expected);
        ASSERT_EQ(ToyGrammarLibrary::languages.size(), 1u);
        EXPECT_EQ(ToyGrammarLibrary::languages[0], c.code);
        EXPECT_EQ(ToyGrammarLibrary::inputs[0], c.input.c_str());
        // Every string handed out is released once; a NULL result leaves nothing to release.
        EXPECT_TRUE(ToyGrammarLibrary::outstanding.empty());
        EXPECT_EQ(ToyGrammarLibrary::releases, c.expected == c.input ? 0 : 1) << c.input;
    }
}

}  // namespace
}  // namespace coravox
