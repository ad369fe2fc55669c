#include "text-normalisation/tn/en/roman.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace textproc::tn::en::roman {
namespace {

TEST(RomanTest, ParseSpeaksNumeralsAfterContextWordsAndNames) {
    const struct {
        const char* text;
        std::optional<std::string> spoken;
    } cases[] = {
        // Context words: cardinal, the word kept as written, any case of word and numeral.
        {"Chapter XIV", "Chapter fourteen"},
        {"part ii", "part two"},
        {"CHAPTER iv", "CHAPTER four"},
        {"Class I", "Class one"},
        {"ARTICLE ix", "ARTICLE nine"},
        {"Section XL", "Section forty"},
        {"paragraph MCMXC", "paragraph one thousand nine hundred ninety"},
        {"Part MMXXIV", "Part two thousand twenty four"},
        {"  Chapter   XIV \t", "Chapter fourteen"},
        // Not canonical, still counted.
        {"Part IIII", "Part four"},
        {"Section IC", "Section ninety nine"},
        {"Chapter VVX", "Chapter zero"},
        {"Chapter LLLC", "Chapter minus fifty"},
        // Names: ordinal, only with a numeral of two letters or more.
        {"Talmar VIII", "Talmar the eighth"},
        {"Brenna XIV", "Brenna the fourteenth"},
        // Events and editions are counted: a cardinal, with a lone I, V or X too.
        {"Bowl LVII", "Bowl fifty seven"},
        {"WrestleMania XL", "WrestleMania forty"},
        {"Apollo XI", "Apollo eleven"},
        {"Rocky II", "Rocky two"},
        {"Bowl I", "Bowl one"},
        {"bowl LVII", std::nullopt},
        // Small letters after a name are a word, not a numeral.
        {"Talmar ii", std::nullopt},
        {"He did", std::nullopt},
        // Words are no numerals, whatever their letters add up to: after a pronoun or an article,
        // a word of the language or an abbreviation even in capitals, one letter other than I, V, X.
        {"The Civil", std::nullopt},
        {"It XI", std::nullopt},
        {"Talmar MIX", std::nullopt},
        {"Play CD", std::nullopt},
        {"Class C", std::nullopt},
        {"Chapter C", std::nullopt},
        {"Chapter Xiv", std::nullopt},
        // One letter: after a capitalised context word, or after a ruler's name.
        {"War II", "War two"},
        {"War I", "War one"},
        {"war I", std::nullopt},
        {"part i", std::nullopt},
        {"Henry V", "Henry the fifth"},
        {"Elizabeth I", "Elizabeth the first"},
        {"Al III", "Al the third"},
        {"Talmar XXI", "Talmar the twenty first"},
        {"Talmar I", std::nullopt},
        {"A II", std::nullopt},
        {"talmar VIII", std::nullopt},
        {"TalMar II", std::nullopt},
        {"TALMAR II", std::nullopt},
        {"Élan II", std::nullopt},
        {"Talmar3 II", std::nullopt},
        // The numeral is everything after the first space and must be letters only.
        {"World War II", std::nullopt},
        {"Chapter X IV", std::nullopt},
        {"Chapter XIV5", std::nullopt},
        {"Chapter XIV.", std::nullopt},
        {"Chapter Ⅻ", std::nullopt},
        {"Chapter XIVé", std::nullopt},
        {"Chapter Q", std::nullopt},
        // Only U+0020 separates the word.
        {"Chapter\tXIV", std::nullopt},
        {"Chapter\u00a0XIV", std::nullopt},
        {"Chapter", std::nullopt},
        {"Chapter ", std::nullopt},
        {"XIV", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.spoken) << '"' << c.text << '"';
}

}  // namespace
}  // namespace textproc::tn::en::roman
