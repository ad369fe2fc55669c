#include "text-normalisation/textproc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

struct FreeString {
    void operator()(char* text) const { textproc_free_string(text); }
};
using Owned = std::unique_ptr<char, FreeString>;

// The returned text, or nothing for NULL; the string is released either way.
std::optional<std::string> take(char* text) {
    Owned owned(text);
    if (!owned) return std::nullopt;
    return std::string(owned.get());
}

class CInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override { textproc_clear_rules(); }
    void TearDown() override { textproc_clear_rules(); }
};

const struct {
    const char* name;
    std::function<char*(const char*)> call;
} kStringFunctions[] = {
    {"normalize", textproc_normalize},
    {"normalize_sentence", textproc_normalize_sentence},
    {"normalize_sentence_with_options",
     [](const char* in) { return textproc_normalize_sentence_with_options(in, 1, 3, 1); }},
    {"tn_normalize", textproc_tn_normalize},
    {"tn_normalize_sentence", textproc_tn_normalize_sentence},
};

TEST_F(CInterfaceTest, NullAndInvalidUtf8GiveNull) {
    const char* bad_inputs[] = {
        nullptr,
        "\xFF",              // a byte that starts nothing
        "ok \xFF",           // ... after valid text
        "\x80",              // a lone continuation byte
        "\xC0\xAF",          // overlong "/"
        "\xE0\x80\xAF",      // overlong three-byte form
        "\xED\xA0\x80",      // an encoded surrogate
        "\xF4\x90\x80\x80",  // past U+10FFFF
        "\xE2\x82",          // cut short
        "\xC3(",             // continuation missing
    };
    for (const auto& f : kStringFunctions) {
        for (const char* input : bad_inputs) {
            EXPECT_EQ(take(f.call(input)), std::nullopt)
                << f.name << " of " << (input ? ::testing::PrintToString(std::string(input)) : "NULL");
        }
        // Well-formed multi-byte text of every length is accepted.
        EXPECT_NE(take(f.call("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80")), std::nullopt) << f.name;
    }
}

TEST_F(CInterfaceTest, StringFunctionsReachTheirLibraryOperations) {
    const struct {
        std::function<char*(const char*)> call;
        const char* input;
        const char* output;
    } cases[] = {
        {textproc_normalize, "twenty three", "23"},
        {textproc_normalize, "  twenty three  ", "23"},
        // The "second" guard is off for the single span.
        {textproc_normalize, "second", "2nd"},
        {textproc_normalize_sentence, "i paid twenty three dollars", "i paid $23"},
        {textproc_normalize_sentence, "", ""},
        // The sentence form guards a lone "second" by default.
        {textproc_normalize_sentence, "wait a second", "wait a second"},
        {textproc_tn_normalize, "$5", "five dollars"},
        {textproc_tn_normalize, "I paid $5", "I paid $5"},
        {textproc_tn_normalize_sentence, "I paid $5 for 2 kg.", "I paid five dollars for two kilograms."},
        {textproc_tn_normalize_sentence, "   ", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(take(c.call(c.input)), std::optional<std::string>(c.output)) << c.input;
    }
}

TEST_F(CInterfaceTest, SentenceOptionsAndTheDefaultSpan) {
    const struct {
        const char* input;
        textproc_flag aviation;
        uint32_t span;
        textproc_flag protect_second;
        const char* output;
    } cases[] = {
        // 0 stands for the default 16, not for a span of one word.
        {"twenty one", 0, 0, 0, "21"},
        {"twenty one", 0, 1, 0, "20 1"},
        {"twenty one", 0, 16, 0, "21"},
        {"route seven forty seven", 1, 0, 0, "route 747"},
        {"route seven forty seven", -1, 0, 0, "route 747"},  // any non-zero flag is on
        {"route seven forty seven", 0, 0, 0, "route 7:47"},
        {"wait a second", 0, 0, 7, "wait a second"},
        {"wait a second", 0, 0, 0, "wait a 2nd"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(take(textproc_normalize_sentence_with_options(c.input, c.aviation, c.span, c.protect_second)),
                  std::optional<std::string>(c.output))
            << c.input << " span " << c.span;
    }
    for (const char* input :
         {"i paid twenty three dollars", "twenty one", "one two three four five", "wait a second", ""}) {
        EXPECT_EQ(take(textproc_normalize_sentence_with_options(input, 0, 0, 1)),
                  take(textproc_normalize_sentence(input)))
            << input;
    }
}

TEST_F(CInterfaceTest, GrammarNormalisationByLanguageCode) {
    const struct {
        const char* input;
        const char* language;
        std::optional<std::string> output;
    } cases[] = {
        // No language has its real grammars in the library: NULL, and callers use their rules.
        {"I have 23 apples.", "en", std::nullopt},
        {"23", "zh", std::nullopt},
        {"", "en", std::nullopt},
        // The code is exactly two bytes, compared byte for byte.
        {"23", "EN", std::nullopt},
        {"23", "en-US", std::nullopt},
        {"23", "", std::nullopt},
        {"23", "e", std::nullopt},
        {"23", "eng", std::nullopt},
        {"23", "pt", std::nullopt},
        {"23", "\xC3\xA9", std::nullopt},  // two bytes, one character
        {"23", "e\xFF", std::nullopt},
        {"23", nullptr, std::nullopt},
        {nullptr, "en", std::nullopt},
        {nullptr, nullptr, std::nullopt},
        {"\xFF", "en", std::nullopt},
        {"23", "de", std::nullopt},
        {"23", "es", std::nullopt},
        {"23", "fr", std::nullopt},
        {"23", "hi", std::nullopt},
        {"23", "ja", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(take(textproc_tn_fst(c.input, c.language)), c.output)
            << (c.input ? c.input : "NULL") << " in " << (c.language ? c.language : "NULL");
    }
}

TEST_F(CInterfaceTest, CustomRules) {
    EXPECT_EQ(textproc_rule_count(), 0u);
    textproc_add_rule("open ai", "OpenAI");
    textproc_add_rule("Open AI", "OpenAI 2");  // the same key: replaced, not added
    textproc_add_rule("g p t", "GPT");
    EXPECT_EQ(textproc_rule_count(), 2u);
    EXPECT_EQ(take(textproc_normalize("open ai")), std::optional<std::string>("OpenAI 2"));
    EXPECT_EQ(take(textproc_normalize_sentence("ask open ai")), std::optional<std::string>("ask OpenAI 2"));

    // Bad texts change nothing.
    textproc_add_rule("x", nullptr);
    textproc_add_rule(nullptr, "x");
    textproc_add_rule("\xFF", "x");
    textproc_add_rule("x", "\xFF");
    EXPECT_EQ(textproc_rule_count(), 2u);
    EXPECT_FALSE(textproc_remove_rule(nullptr));
    EXPECT_FALSE(textproc_remove_rule("open ai\xFF"));
    EXPECT_FALSE(textproc_remove_rule("no such rule"));
    EXPECT_EQ(textproc_rule_count(), 2u);

    EXPECT_TRUE(textproc_remove_rule("OPEN AI"));
    EXPECT_FALSE(textproc_remove_rule("open ai"));
    EXPECT_EQ(textproc_rule_count(), 1u);
    textproc_clear_rules();
    EXPECT_EQ(textproc_rule_count(), 0u);
    EXPECT_EQ(take(textproc_normalize("g p t")), std::optional<std::string>("g p t"));
}

// Strings are released with free, not with a size read back from their contents: a caller that
// shortened one in place must not corrupt the heap (the sanitizer build reports it if it did).
TEST_F(CInterfaceTest, ShortenedStringIsReleasedWhole) {
    for (int round = 0; round < 100; ++round) {
        char* text = textproc_tn_normalize_sentence("I paid $1,234.56 for 12 kg of apples.");
        ASSERT_NE(text, nullptr);
        ASSERT_GT(std::strlen(text), 10u);
        text[1] = '\0';
        textproc_free_string(text);
    }
    char* empty = textproc_normalize_sentence("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], '\0');
    textproc_free_string(empty);
    textproc_free_string(nullptr);
}

TEST_F(CInterfaceTest, VersionIsStatic) {
    const char* version = textproc_version();
    EXPECT_STREQ(version, "0.3.0");
    EXPECT_EQ(textproc_version(), version);
}

}  // namespace
