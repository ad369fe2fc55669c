/*
 * Checks the text functions and the UTF-16 helpers beneath them with GoogleTest, largely through
 * tables of inputs and expected results. Ill-formed UTF-8 gets its own cases, because cutting,
 * measuring and converting have to agree on where U+FFFD goes. The Latin case shortcut is compared
 * with ICU's own mappings, and the NFC shortcut with the unchanged input. The tests share no
 * state, so each can run alone.
 */
#include "platform/text/text.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace platform::text {
namespace {

// Non-empty ASCII rows go through the byte-counting shortcut, the others through the break
// iterator. "a\r\r\nb" splits into a, CR, CR LF and b, while "\n\r" in that order stays two
// clusters.
TEST(Graphemes, CombiningMarksAndEmojiCountAsOneCharacter) {
    struct Case {
        const char* text;
        std::size_t count;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"Příliš", 6},
        {"e\u0301", 1},                                 // e + combining acute
        {"\U0001F44D\U0001F3FD", 1},                    // thumbs up with skin tone
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1},  // family (ZWJ sequence)
        {"\U0001F1E8\U0001F1FF", 1},                    // flag CZ
        {"\r\n", 1},
        {"a\r\r\nb", 4},
        {"\n\r", 2},
        {"a\U0001F600b", 3},
    };
    for (const auto& c : cases) EXPECT_EQ(graphemeCount(c.text), c.count) << c.text;
}

TEST(Graphemes, PrefixFirstAndLast) {
    // The decomposed é takes units 0 and 1, so two clusters end at UTF-16 offset 3.
    EXPECT_EQ(prefixGraphemes("e\u0301tude", 2), "e\u0301t");
    EXPECT_EQ(prefixGraphemes("ab", 5), "ab");
    EXPECT_EQ(prefixGraphemes("ab", 0), "");
    EXPECT_EQ(firstGrapheme("\U0001F44D\U0001F3FDok"), "\U0001F44D\U0001F3FD");
    EXPECT_EQ(lastGrapheme("ok\r\n"), "\r\n");
    EXPECT_EQ(lastGrapheme(""), "");
}

TEST(Graphemes, RangesAreUtf16AroundCharactersOutsideTheBmp) {
    auto clusters = graphemeClusters("a\U0001F600b");
    // The indexing below needs three elements, so a wrong size has to stop the test here.
    ASSERT_EQ(clusters.size(), 3u);
    EXPECT_EQ(clusters[0].range, (Utf16Range{0, 1}));
    EXPECT_EQ(clusters[1].range, (Utf16Range{1, 2}));
    EXPECT_EQ(clusters[2].range, (Utf16Range{3, 1}));
    EXPECT_EQ(utf16Length("a\U0001F600b"), 4);
    EXPECT_EQ(substringUtf16("a\U0001F600b", {1, 2}), "\U0001F600");
    // {3, 10} would end at 13; slice clamps that to the length 4.
    EXPECT_EQ(substringUtf16("a\U0001F600b", {3, 10}), "b");
    EXPECT_EQ(toUtf8(toUtf16("Žluťoučký \U0001F600")), "Žluťoučký \U0001F600");
}

TEST(Utf16, IllFormedInputBecomesReplacementWithMatchingLength) {
    // 0xC3 opens a two-byte sequence that "(" can't continue, so only that byte is replaced and
    // "(" survives: four units in all.
    const std::string bad = "a\xC3(b";
    EXPECT_EQ(utf16Length(bad), static_cast<int64_t>(toUtf16(bad).size()));
    EXPECT_EQ(toUtf8(toUtf16(bad)), "a\uFFFD(b");
}

TEST(Utf16, AppendingKeepsWhatIsThereAndConvertsAsAWholeConversionDoes) {
    std::u16string out = u"x";
    // Each text is converted by itself: the cut F0 9F 98 at the end of the third becomes U+FFFD
    // and isn't joined to the next one. The empty text has to leave out as it is.
    for (const std::string& text : {std::string("Žluť"), std::string(), std::string("a\xC3(b\xF0\x9F\x98"),
                                    std::string("\U0001F600")}) {
        const std::u16string expected = out + toUtf16(text);
        appendUtf16(out, text);
        EXPECT_EQ(out, expected) << text;
    }
    EXPECT_EQ(toUtf8(out), "xŽluťa\uFFFD(b\uFFFD\U0001F600");
}

// Lone continuation bytes, truncated sequences, overlong forms, encoded
// surrogates and code points past U+10FFFF, each maximal ill-formed part
// replaced by one U+FFFD as the UTF-16 conversion does.
TEST(WellFormedUtf8, IllFormedSequencesBecomeReplacementCharacters) {
    // Split literals such as "a\x80" "b" keep the b from being read as another hex digit. The
    // columns are std::string so that the row with an embedded NUL keeps its length of 3. E2 82 is
    // a valid beginning and gives one U+FFFD, whereas E0 80 AF gives three, since 80 can't follow
    // E0.
    const std::pair<std::string, std::string> rows[] = {
        {"a\x80" "b\xBF", "a\uFFFDb\uFFFD"},
        {"\xE2\x82" "x", "\uFFFDx"},
        {"x\xF0\x9F\x98", "x\uFFFD"},
        {"\xC3", "\uFFFD"},
        {"\xC0\xAF" "a", "\uFFFD\uFFFDa"},
        {"\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD"},
        {"\xED\xA0\x80" "z\xED\xBF\xBF", "\uFFFD\uFFFD\uFFFDz\uFFFD\uFFFD\uFFFD"},
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"Žluťoučký \U0001F600", "Žluťoučký \U0001F600"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"", ""},
    };
    for (const auto& [text, repaired] : rows) {
        EXPECT_EQ(wellFormedUtf8(text), repaired) << testing::PrintToString(text);
        EXPECT_EQ(wellFormedUtf8(text), toUtf8(toUtf16(text)));
    }
}

// What is measured on the converted text is cut from the converted text.
TEST(Graphemes, IllFormedTextIsCutWhereItWasMeasured) {
    EXPECT_EQ(prefixGraphemes("\x80" "abc", 2), "\uFFFDa");
    EXPECT_EQ(prefixGraphemes("a\xE2\x82", 5), "a\uFFFD");
    EXPECT_EQ(firstGrapheme("\xED\xA0\x80"), "\uFFFD");
    EXPECT_EQ(capitalizedFirst("\x80" "a"), "\uFFFDa");
    EXPECT_EQ(capitalizedFirst("é\xC0\xAF" "bc"), "É\uFFFD\uFFFDbc");
    // The first cluster grows from one unit to two, and the remainder is still taken at its old
    // offset.
    EXPECT_EQ(capitalizedFirst("ß\x80"), "SS\uFFFD");
    // The stray 0xC3 is the first cluster and has no case, so the "A" after it stays a capital.
    EXPECT_EQ(lowercasedFirst("\xC3" "Ab"), "\uFFFDAb");
    EXPECT_EQ(lowercasedFirst("Ř\xF0\x9F"), "ř\uFFFD");
}

TEST(CharacterTests, LookAtTheFirstScalar) {
    EXPECT_TRUE(isLetter("ř"));
    EXPECT_TRUE(isLetter("e\u0301"));
    EXPECT_FALSE(isLetter("5"));
    EXPECT_TRUE(isNumber("5"));
    EXPECT_TRUE(isNumber("½"));
    EXPECT_TRUE(isNumber("٣"));
    EXPECT_FALSE(isNumber("a"));
    EXPECT_TRUE(isWhitespace(" "));
    EXPECT_TRUE(isWhitespace("\n"));
    EXPECT_TRUE(isWhitespace("\u00A0"));
    EXPECT_FALSE(isWhitespace("x"));
    EXPECT_TRUE(isNewline("\r\n"));
    EXPECT_FALSE(isNewline(" "));
    EXPECT_TRUE(isPunctuation(","));
    EXPECT_FALSE(isPunctuation("a"));
}

TEST(CharacterTests, UpperAndLowerCase) {
    struct Case {
        const char* ch;
        bool upper;
        bool lower;
    };
    // "5" is neither, because both mappings leave it alone; "ß" is lower case by its Unicode
    // property.
    const Case cases[] = {
        {"A", true, false}, {"Ž", true, false}, {"ž", false, true},  {"5", false, false},
        {"Z\u030C", true, false},   // decomposed Ž: not one scalar, but upper-casing keeps it
        {"z\u030C", false, true},
        {"ß", false, true},  {"\u01C5", false, false},  // titlecase Dž is neither
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isUppercase(c.ch), c.upper) << c.ch;
        EXPECT_EQ(isLowercase(c.ch), c.lower) << c.ch;
    }
}

TEST(Trimming, TwoSetsDifferOnLineBreaks) {
    EXPECT_EQ(trimmingWhitespace(" \t\u00A0ahoj\u2003 "), "ahoj");
    // A line break isn't in the smaller set, so trimming stops there at once.
    EXPECT_EQ(trimmingWhitespace("\nahoj\n"), "\nahoj\n");
    EXPECT_EQ(trimmingWhitespaceAndNewlines("\r\n ahoj \u2028\u0085\n"), "ahoj");
    EXPECT_EQ(trimmingWhitespaceAndNewlines(" \n "), "");
    EXPECT_EQ(trimmingWhitespace(""), "");
    // Inner white space stays.
    EXPECT_EQ(trimmingWhitespaceAndNewlines("  a  b  "), "a  b");
}

TEST(CaseMapping, FullMappingsWithoutLocale) {
    EXPECT_EQ(uppercased("příliš"), "PŘÍLIŠ");
    // One ß makes the shortcut give up, so the whole word goes through ICU, whose full mapping
    // yields two letters.
    EXPECT_EQ(uppercased("straße"), "STRASSE");
    EXPECT_EQ(lowercased("ŽLUŤOUČKÝ"), "žluťoučký");
    EXPECT_EQ(lowercased("I"), "i");  // no Turkish dotless i without a locale
    EXPECT_EQ(lowercased("Hello, WORLD @[`]{} 09"), "hello, world @[`]{} 09");  // only A to Z change in ASCII
    EXPECT_EQ(capitalizedFirst("čau světe"), "Čau světe");
    EXPECT_EQ(capitalizedFirst("ßx"), "SSx");
    EXPECT_EQ(capitalizedFirst(""), "");
    EXPECT_EQ(lowercasedFirst("ŘEKA"), "řEKA");
}

// Latin texts take a shortcut past ICU; every character of the shortcut's
// range, alone and between others, maps as ICU's full mappings do.
TEST(CaseMapping, LatinShortcutAgreesWithTheFullMappings) {
    // The lambda shares its name with the ICU namespace. Lookup before :: considers only
    // namespaces, types and templates, so icu::Locale inside it still means the library.
    auto icu = [](const std::string& text, bool upper) {
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
        upper ? u.toUpper(icu::Locale::getRoot()) : u.toLower(icu::Locale::getRoot());
        std::string out;
        return u.toUTF8String(out);
    };
    // The shortcut reaches U+017F; going on to U+024F also covers scalars that make it give up.
    // The second text puts the scalar between "Ab" and "ž", so a refusal comes after some letters
    // have already been mapped.
    for (char32_t c = 1; c < 0x250; ++c) {
        for (const std::string& text : {fromScalars(std::u32string(1, c)), "Ab" + fromScalars(std::u32string(1, c)) + "ž"}) {
            EXPECT_EQ(lowercased(text), icu(text, false)) << std::hex << static_cast<int>(c);
            EXPECT_EQ(uppercased(text), icu(text, true)) << std::hex << static_cast<int>(c);
        }
    }
    // The lone C5 has no continuation byte, so the partly mapped copy is dropped and ICU starts
    // from the original text.
    EXPECT_EQ(lowercased("A\xC5"), icu("A\xC5", false));  // ill-formed: ICU's replacement
}

TEST(Folding, CzechCaseAndDiacriticInsensitive) {
    EXPECT_EQ(foldedCzech("Příliš žluťoučký kůň"), "prilis zlutoucky kun");
    EXPECT_EQ(foldedCzech("ÚPĚL ĎÁBELSKÉ ÓDY"), "upel dabelske ody");
    // Both spellings of Ž decompose to the same letter and mark, and ý loses its accent, so each
    // side becomes "zluty".
    EXPECT_EQ(foldedCzech("Z\u030Cluty"), foldedCzech("Žlutý"));
    EXPECT_EQ(foldedCzech("GitHub"), "github");
}

TEST(Normalization, ComposedAndDecomposedFormsBecomeEqual) {
    EXPECT_EQ(normalizedNFC("Z\u030Clute\u030C"), "Žlutě");
    EXPECT_EQ(normalizedNFC("kůň"), "kůň");
}

TEST(Normalization, CompatibilityFormsBecomePlain) {
    EXPECT_EQ(normalizedNFKC("\uFB01le"), "file");             // the fi ligature
    EXPECT_EQ(normalizedNFKC("\uFF21\uFF22"), "AB");          // full-width letters
    EXPECT_EQ(normalizedNFKC("Z\u030Clute\u030C"), "Žlutě");  // composed as NFC does
    EXPECT_EQ(normalizedNFC("\uFB01"), "\uFB01");             // which NFC leaves alone
}

TEST(Escaping, LiteralInsidePattern) {
    EXPECT_EQ(escapedRegexLiteral("a.b"), "a\\.b");
    // Spaces stay unescaped, as do the underscore and the bytes of ř in the next row.
    EXPECT_EQ(escapedRegexLiteral("C++ (beta) [1]"), "C\\+\\+ \\(beta\\) \\[1\\]");
    EXPECT_EQ(escapedRegexLiteral("ř_x"), "ř_x");
}

TEST(Words, SplitOnWhiteSpaceRuns) {
    // Leading, trailing and repeated separators yield no empty entries; the tab sets "!" apart as
    // a word of its own.
    EXPECT_EQ(words("  ahoj \n světe\t! "), (std::vector<std::string>{"ahoj", "světe", "!"}));
    EXPECT_TRUE(words(" \n ").empty());
}

TEST(ReplacingAll, ReplacesLeftToRightWithoutRescanningTheReplacement) {
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        const char* expected;
    };
    // With "aaaa", "aa" and "b" the first match at 0 leaves "baa", the search resumes at 1 and
    // finds the second pair, giving "bb".
    const Case cases[] = {
        {"a\u027Eb\u027E", "\u027E", "T", "aTbT"},
        {"aaa", "a", "aa", "aaaaaa"},
        {"aaaa", "aa", "b", "bb"},
        {"abc", "", "x", "abc"},
        {"", "a", "b", ""},
        {"x\u0294y", "\u0294", "", "xy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(replacingAll(c.text, c.from, c.to), c.expected);
    }
}

TEST(Scalars, RoundTrip) {
    EXPECT_EQ(fromScalars(scalars("kůň \U0001F600")), "kůň \U0001F600");
    // Scalars aren't clusters: graphemeCount gives 1 for the same text.
    EXPECT_EQ(scalars("e\u0301").size(), 2u);
}

}  // namespace
}  // namespace platform::text

TEST(TextNormalization, IdeographsAndAsciiAreTheirOwnComposedFormAndOtherTextGoesThroughIcu) {
    struct Case {
        std::string text;
        bool trivial;
    };
    // False means only that ICU has to decide, not that the text changes: U+3000 stays as it is
    // under NFC and is still refused.
    const std::vector<Case> cases{
        {"", true},
        {"abc 123", true},
        {"\xE4\xB8\xAD\xE6\x96\x87", true},           // 中文
        {"\xF0\xA0\x80\x80", true},                   // U+20000, Extension B
        {"\xEF\xA4\x80", false},                      // U+F900 decomposes to U+8C48
        {"\xF0\xAF\xA0\x80", false},                  // U+2F800, the compatibility supplement
        {"e\xCC\x81", false},                         // e + combining acute
        {"\xE4\xB8", false},                          // cut short
        {"\xE4\x41\x41", false},                      // not a continuation
        {"\xE3\x80\x80", false},                      // ideographic space: no ideograph
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::text::isTriviallyNFC(c.text), c.trivial) << c.text;
        // The fast path never changes what NFC gives.
        if (c.trivial) {
            EXPECT_EQ(platform::text::normalizedNFC(c.text), c.text);
        }
    }
    // Refused texts still reach their NFC form: U+F900 turns into U+8C48, and e with its mark into
    // one scalar.
    EXPECT_EQ(platform::text::normalizedNFC("\xEF\xA4\x80"), "\xE8\xB1\x88");
    EXPECT_EQ(platform::text::normalizedNFC("e\xCC\x81"), "\xC3\xA9");
}
