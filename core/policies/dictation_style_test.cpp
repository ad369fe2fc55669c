/*
 * Checks the built-in styles, the lookup order of resolve, the test for real instructions and the
 * JSON form. Styles are compared as whole values, so a difference in any of the four fields fails
 * a test.
 */
#include "core/policies/dictation_style.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

TEST(DictationStyle, BuiltinsAreOfferedInOrderAndAllBuiltin) {
    const auto& builtins = DictationStyle::builtins();
    ASSERT_EQ(builtins.size(), 3u);
    EXPECT_EQ(builtins[0], DictationStyle::direct());
    EXPECT_EQ(builtins[1], DictationStyle::clean());
    EXPECT_EQ(builtins[2], DictationStyle::email());
    // Goes through pointers to the five shared styles, including format and bullets, which
    // builtins() leaves out. Direct is the one style here expected to do without the model.
    for (const auto* style : {&DictationStyle::direct(), &DictationStyle::clean(), &DictationStyle::email(),
                              &DictationStyle::format(), &DictationStyle::bullets()}) {
        EXPECT_TRUE(style->builtin) << style->id;
        EXPECT_EQ(style->usesAI(), style->id != "direct") << style->id;
    }
    EXPECT_EQ(DictationStyle::email().name, "E\u2011mail");
    EXPECT_EQ(DictationStyle::format().id, "format");
    EXPECT_EQ(DictationStyle::bullets().id, "bullets");
}

TEST(DictationStyle, Resolve) {
    // Shares its identifier with a built-in style but differs in name and instructions, so the
    // comparison shows which of the two was returned.
    const DictationStyle myClean{"clean", "Moje", "Piš hezky.", false};
    const DictationStyle formal{"formal", "Formální", "Vykej.", false};
    const DictationStyle myFormat{"format", "Můj formát", "Odstavce.", false};
    const DictationStyle formalAgain{"formal", "Druhý", "Jinak.", false};
    struct Row {
        const char* id;
        std::vector<DictationStyle> custom;
        DictationStyle expected;
    };
    // The rows cover a built-in beating a custom style, format and bullets falling back to direct
    // when no custom style has that identifier, a custom format being found, the first of two
    // duplicates winning, and case-sensitive matching.
    const Row rows[] = {
        {"clean", {myClean}, DictationStyle::clean()},
        {"email", {}, DictationStyle::email()},
        {"format", {}, DictationStyle::direct()},
        {"bullets", {formal}, DictationStyle::direct()},
        {"format", {formal, myFormat}, myFormat},
        {"formal", {formal, formalAgain}, formal},
        {"Clean", {}, DictationStyle::direct()},
        {"nobody", {formal}, DictationStyle::direct()},
        {"", {}, DictationStyle::direct()},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(DictationStyle::resolve(row.id, row.custom), row.expected) << row.id;
    }
}

TEST(DictationStyle, UsesAIOnlyWithRealInstructions) {
    struct Row {
        const char* instructions;
        bool usesAI;
    };
    // The third row holds a no-break space, a line separator and a next-line character, so
    // trimming has to know Unicode white space and not just ASCII. A single full stop already
    // counts as an instruction.
    const Row rows[] = {
        {"", false},
        {"  \n \r\n\t ", false},
        {"\u00A0\u2028\u0085", false},
        {" x ", true},
        {".", true},
    };
    for (const Row& row : rows) {
        // The outer parentheses are needed: the preprocessor does not treat braces as grouping, so
        // the commas inside them would split the macro's arguments.
        EXPECT_EQ((DictationStyle{"mine", "Můj", row.instructions, false}.usesAI()), row.usesAI)
            << '"' << row.instructions << '"';
    }
}

TEST(DictationStyle, JsonForm) {
    const DictationStyle style{"formal", "Formální \"styl\"", "Vykej.\nDěkuj.", false};
    const nlohmann::json j = style;
    // nlohmann::json sorts object keys by name, so "builtin" comes first whatever order to_json
    // lists them in. In the raw string, \n is the two-character JSON escape, not a line break.
    EXPECT_EQ(j.dump(),
              R"({"builtin":false,"id":"formal","instructions":"Vykej.\nDěkuj.","name":"Formální \"styl\""})");
    EXPECT_EQ(j.get<DictationStyle>(), style);
    // Sends non-ASCII text through the conversion, including the U+2011 hyphen in the name.
    EXPECT_EQ(nlohmann::json(DictationStyle::email()).get<DictationStyle>(), DictationStyle::email());

    // The first four texts each lack one key. The others have all the keys but one wrong type: 0
    // and "false" are not accepted as booleans, a number is no identifier, and null is no text.
    const char* broken[] = {
        R"({"name":"n","instructions":"","builtin":false})",
        R"({"id":"i","instructions":"","builtin":false})",
        R"({"id":"i","name":"n","builtin":false})",
        R"({"id":"i","name":"n","instructions":""})",
        R"({"id":"i","name":"n","instructions":"","builtin":0})",
        R"({"id":"i","name":"n","instructions":"","builtin":"false"})",
        R"({"id":1,"name":"n","instructions":"","builtin":false})",
        R"({"id":"i","name":"n","instructions":null,"builtin":false})",
    };
    for (const char* text : broken) {
        EXPECT_THROW(nlohmann::json::parse(text).get<DictationStyle>(), nlohmann::json::exception) << text;
    }
}

}  // namespace
}  // namespace velmar
