/*
 * Checks that marked-up text becomes the right plain text and that phoneme elements yield the
 * right overrides, mostly through tables of inputs and expected results. The fixed cases go
 * through process, parseTags and the building blocks behind them. A second, simpler implementation
 * serves as the reference: tagsOfWholeTextSearch finds elements with plain regular expressions,
 * and replacedOneByOne splices their replacements into a UTF-16 copy. The random test holds the
 * processor to both, so a change to the element syntax has to be made in the parser and in these
 * patterns together. The last test runs very long inputs, many of them with openings that never
 * close.
 */
#include "engine/tts-frontend/ssml_processor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/tts-frontend/say_as_interpreter.h"
#include "platform/regex/regex.h"
#include "platform/text/text.h"
#include "platform/text/utf16_range.h"

namespace coravox {
namespace {

using Strings = std::vector<std::string>;

// Markup needs more than a "<" and a later ">": in "x<y and y>z" the stretch "<y and y>" stays as
// text. A character reference stays when it names no Unicode scalar: 0xD800 is a surrogate, and
// 1114112 is 0x110000, one past the last code point.
TEST(SSMLProcessorTest, TextWithoutMarkupComesBackUnchanged) {
    // The input that starts with 0xFF is not valid UTF-8 and still returns byte for byte. Once a
    // "<" or "&" is present such bytes do change: "\xff<sub alias='a'>b</sub>" gives U+FFFD
    // followed by "a".
    const Strings inputs{
        "Hello world",
        "a < b",
        "",
        "\xff\xfe plain bytes",  // no "<" and no "&": returned byte for byte
        // A "<" or "&" that starts no tag and no entity is text.
        "x<y and y>z",
        "I <3 you",
        "5 > 3",
        "<<<>>></></",
        "<!-- never closed",
        "<? never closed",
        "<sub alias='never closed>",
        "AT&T &unknown; &#0; &#xD800; &#1114112; &# &amp",
    };
    for (const auto& input : inputs) {
        const auto result = SSMLProcessor::process(input);
        EXPECT_EQ(result.text, input);
        EXPECT_TRUE(result.phoneticOverrides.empty()) << input;
    }
}

TEST(SSMLProcessorTest, OtherMarkupIsRemovedAndEntitiesDecoded) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // In "<sub alias='x>y'>z</sub>" the two readings of a tag differ. An element's attributes end
    // at the first ">", which leaves "alias='x" without a closing quote, so no sub is recognised.
    // Tag removal then takes the quoted ">" as part of the value and drops the whole opening,
    // leaving "z" and not "y'>z". Entities are decoded just once, so "R&amp;amp;D" ends as
    // "R&amp;D". A break pair such as "<BREAK></BREAK>" gives one comma, and a break with nothing
    // before it gives none.
    const std::vector<Case> cases{
        // Elements that are not understood, or lack what they need, leave their content.
        {"<sub>x</sub>", "x"},
        {"<sub alias='x'>", ""},
        {"<sub alias='x'>y", "y"},
        {"<phoneme ph='a'>x", "x"},
        {"<phoneme>x</phoneme>", "x"},
        {"<phoneme ph='a'>x</sub>", "x"},
        {"<phoneme alphabet='ipa'>x</phoneme>", "x"},
        {"<sub title='x'>y</sub>", "y"},
        {"<say-as format='dmy'>1/2/2000</say-as>", "1/2/2000"},
        {"<say-as interpret-as=cardinal>7</say-as>", "7"},
        {"<sub alias='x>y'>z</sub>", "z"},
        {"<phoneme ph='a'>x</phoneme", "x</phoneme"},
        {"</phoneme><phoneme ph='a'>", ""},
        // Comments and processing instructions go whole, with what looks like markup inside.
        {"<!-- <sub alias='x'> -->", ""},
        {"<?xml version='1.0'?><speak>Hi</speak>", "Hi"},
        // A tag between two words leaves a space; next to a mark or a space it leaves nothing.
        {"<speak><s>Hello</s><s>World</s></speak>", "Hello World"},
        {"<s>One.</s><s>Two!</s><s>Three</s>", "One. Two! Three"},
        {"(<emphasis>x</emphasis>) \"<emphasis>y</emphasis>\"", "(x) \"y\""},
        {"<p>One.</p>\n<p>Two</p>", "One.\nTwo"},
        {"very <emphasis level=\"strong\">big</emphasis>, really", "very big, really"},
        {"<voice name=x-y>Hi</voice>", "Hi"},
        {"Tom &amp; Jerry <emphasis>now</emphasis>", "Tom & Jerry now"},
        // A break is a pause: a comma, unless punctuation is already next to it.
        {"Wait <break time=\"500ms\"/> now", "Wait, now"},
        {"Wait<break strength='x-strong'/>now", "Wait, now"},
        {"Wait.<break time='1s'/> Now", "Wait. Now"},
        {"Wait <break/>, now", "Wait , now"},
        {"<break time='1s'/>Now", "Now"},
        {"Now<BREAK></BREAK>", "Now,"},
        // The five entities and character references; a decoded "<" starts no tag.
        {"&lt;b&gt; &quot;q&quot; &apos;a&apos; &#65;&#x42;&#X1F600;", "<b> \"q\" 'a' AB\U0001F600"},
        {"R&amp;amp;D", "R&amp;D"},
        {"&amp;", "&"},
    };
    for (const auto& c : cases) {
        const auto result = SSMLProcessor::process(c.input);
        EXPECT_EQ(result.text, c.expected) << c.input;
        EXPECT_TRUE(result.phoneticOverrides.empty()) << c.input;
        // No input in this table holds a recognised element, so process has nothing to replace and
        // must agree with markup removal alone. A new row with a complete sub, say-as or phoneme
        // element would break this line and belongs in another table.
        EXPECT_EQ(SSMLProcessor::withoutMarkup(c.input), c.expected) << c.input;
    }
}

TEST(SSMLProcessorTest, SubAndSayAsReplaceTheirElementsAndOtherMarkupGoes) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // Replaced elements, unlike removed tags, leave no space between them: two adjacent subs give
    // "ab". An element's content cannot hold a "<", so of two nested elements just the inner one
    // matches and the outer tags go as ordinary markup. Entities in an alias are decoded after the
    // replacement, which turns "AT&amp;T" into "AT&T". The last expected value is split into two
    // literals because "\xBDa" would be read as one hex escape.
    const std::vector<Case> cases{
        {"<speak>Hello <sub alias='World Health Organization'>WHO</sub></speak>", "Hello World Health Organization"},
        {"<SUB ALIAS=\"doctor\">Dr.</SUB> Who", "doctor Who"},
        // A value runs to the closing quote of its own kind; mixed quotes still read without one.
        {"<sub alias=\"don't\">dont</sub>", "don't"},
        {"<sub alias='say \"hi\"'>x</sub>", "say \"hi\""},
        {"<sub  title='t'  alias = 'mixed\">x</sub>", "mixed"},
        {"<sub alias='AT&amp;T'>x</sub>", "AT&T"},
        {"<sub alias=''>gone</sub>!", "!"},
        {"<sub alias='a'>1</sub><sub alias='b'>2</sub>", "ab"},
        {"<say-as interpret-as='verbatim'> x y </say-as>.", " x y ."},
        {"<say-as interpret-as='characters'>ABC</say-as>", "A B C"},
        {"<say-as detail='2' interpret-as='date' format='dmy'>13/01/2020</say-as>",
         "thirteenth January twenty twenty"},
        // Of nested elements the inner one is replaced and the outer markup removed.
        {"<sub alias='x'><phoneme ph='y'>z</phoneme></sub>", "z"},
        {"<phoneme ph='y'><sub alias='x'>z</sub></phoneme>", "x"},
        {"\xff<sub alias='a'>b</sub>", "\xEF\xBF\xBD" "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(SSMLProcessor::process(c.input).text, c.expected) << c.input;
}

// The expected text comes from the interpreter itself, so the test pins what is handed over and
// not how dates are spoken. The blank after "Date" and the blanks around the content must arrive
// untrimmed.
TEST(SSMLProcessorTest, SayAsHandsItsThreeValuesToTheInterpreter) {
    const std::string content = " 12/25/2023 ";
    const auto expected = SayAsInterpreter::interpret(content, "Date ", std::string_view("mdy"));
    EXPECT_EQ(SSMLProcessor::process("<say-as interpret-as='Date ' format='mdy'>" + content + "</say-as>").text,
              expected);
    // A missing format attribute must act like leaving out the interpreter's third argument.
    const auto withoutFormat = SayAsInterpreter::interpret(content, "date");
    EXPECT_EQ(SSMLProcessor::process("<say-as interpret-as='date'>" + content + "</say-as>").text, withoutFormat);
}

TEST(SSMLProcessorTest, PhonemeGivesItsContentAndOneOverride) {
    const auto result = SSMLProcessor::process("I said <phoneme alphabet='ipa' ph='təˈmeɪtoʊ'>tomato</phoneme>.");
    EXPECT_EQ(result.text, "I said tomato.");
    // The fields are filled by position: wordIndex, tokens, scalarTokens, raw, word. Swapping two
    // members of the same type in the struct would still compile and quietly change what these
    // rows mean. The index is 2 because "I" and "said" end before the element.
    const std::vector<TtsPhoneticOverride> expected{
        {2, {"təˈmeɪtoʊ"}, {"t", "ə", "ˈ", "m", "e", "ɪ", "t", "o", "ʊ"}, "təˈmeɪtoʊ", "tomato"},
    };
    EXPECT_EQ(result.phoneticOverrides, expected);
}

// Trimming affects the override's word, not the returned text, which keeps the tab, the space and
// the no-break space. The ph value opens with one kind of quote and closes with the other, which
// is accepted when no quote of the opening kind follows.
TEST(SSMLProcessorTest, PhonemeKeepsItsContentAsWrittenAndTrimsTheWord) {
    const auto result = SSMLProcessor::process("<PHONEME PH='x\">\t y \u00A0</PHONEME>");
    EXPECT_EQ(result.text, "\t y \u00A0");
    ASSERT_EQ(result.phoneticOverrides.size(), 1u);
    EXPECT_EQ(result.phoneticOverrides[0].word, "y");
    EXPECT_EQ(result.phoneticOverrides[0].raw, "x");
    EXPECT_EQ(result.phoneticOverrides[0].wordIndex, 0);

    // An element with empty content still yields an override, with an empty word. Its index is 1
    // because the space after "say" has already ended that word.
    const auto empty = SSMLProcessor::process("say <phoneme ph='a'></phoneme>now");
    EXPECT_EQ(empty.text, "say now");
    const std::vector<TtsPhoneticOverride> expected{{1, {"a"}, {"a"}, "a", ""}};
    EXPECT_EQ(empty.phoneticOverrides, expected);
}

TEST(SSMLProcessorTest, WordIndexCountsTheWordsOfTheReturnedText) {
    struct Case {
        std::string input;
        std::string text;
        std::vector<int64_t> wordIndices;
        Strings raws;
    };
    // An index is the number of words finished before the element's place in the returned text. In
    // "one two three four" the second phoneme starts after "one two three ", hence 3. In "Say
    // hellothere" the word "hello" runs straight into the element, so just "Say" counts. In "Wait,
    // now" the comma made from the break ends "Wait", which gives 1.
    const std::vector<Case> cases{
        // Both elements are replaced; the phoneme is counted after the alias it follows.
        {"<sub alias='b c'>d</sub> <phoneme ph='a'>x</phoneme>", "b c x", {2}, {"a"}},
        {"<say-as interpret-as='x'>1 2 3</say-as> <phoneme ph='p'>w</phoneme>", "1 2 3 w", {3}, {"p"}},
        {"one <phoneme ph='p1'>two</phoneme> three <phoneme ph='p3'>four</phoneme>",
         "one two three four", {1, 3}, {"p1", "p3"}},
        // Ties keep the order of replacement, the last element first.
        {"<phoneme ph='a'></phoneme><phoneme ph='b'></phoneme> x", " x", {0, 0}, {"b", "a"}},
        // A word glued to the element is not counted.
        {"Say hello<phoneme ph='p'>there</phoneme>", "Say hellothere", {1}, {"p"}},
        // The words of the returned text count, not those of the markup before the element.
        {"<sub alias='x'><phoneme ph='y'>z</phoneme></sub>", "z", {0}, {"y"}},
        {"<speak><s>One two</s><s><phoneme ph='p'>three</phoneme></s></speak>", "One two three", {2}, {"p"}},
        {"<!-- a b c --><voice name='d e'>f <phoneme ph='p'>g</phoneme></voice>", "f g", {1}, {"p"}},
        {"Wait<break/><phoneme ph='p'>now</phoneme>", "Wait, now", {1}, {"p"}},
        {"a &amp; b <phoneme ph='p'>c</phoneme>", "a & b c", {2}, {"p"}},
    };
    for (const auto& c : cases) {
        const auto result = SSMLProcessor::process(c.input);
        EXPECT_EQ(result.text, c.text) << c.input;
        std::vector<int64_t> indices;
        Strings raws;
        // Indices and pronunciations are collected in the order returned, so the comparison also
        // proves the sorting: elements are replaced last first, yet "p1" must come before "p3".
        for (const auto& o : result.phoneticOverrides) {
            indices.push_back(o.wordIndex);
            raws.push_back(o.raw);
        }
        EXPECT_EQ(indices, c.wordIndices) << c.input;
        EXPECT_EQ(raws, c.raws) << c.input;
    }
}

// The order of the tags is the reverse of their order in the input, whatever their kind. An absent
// alphabet reads as "ipa", while an absent format stays nullopt.
TEST(SSMLTagParserTest, ReadsAttributesAndSortsLastFirst) {
    const std::string input =
        "<sub alias='b'>c</sub> <phoneme ph='a'>x</phoneme> <phoneme alphabet=\"x-sampa\" ph='@'>y</phoneme>"
        " <say-as interpret-as='date'>1</say-as>";
    const auto tags = SSMLTagParser::parseTags(input);
    ASSERT_EQ(tags.size(), 4u);
    EXPECT_EQ(tags[0].type, SSMLParsedTag::TagType(SSMLParsedTag::SayAs{"date", std::nullopt, "1"}));
    EXPECT_EQ(tags[1].type, SSMLParsedTag::TagType(SSMLParsedTag::Phoneme{"x-sampa", "@", "y"}));
    EXPECT_EQ(tags[2].type, SSMLParsedTag::TagType(SSMLParsedTag::Phoneme{"ipa", "a", "x"}));
    EXPECT_EQ(tags[3].type, SSMLParsedTag::TagType(SSMLParsedTag::Sub{"b", "c"}));
    // "<sub alias='b'>" takes 15 units, "c" one and "</sub>" six, 22 together. The space after it
    // is unit 22, so the next element starts at 23.
    EXPECT_EQ(tags[3].range, (platform::Utf16Range{0, 22}));
    EXPECT_EQ(tags[2].range, (platform::Utf16Range{23, 27}));

    // Ranges are in UTF-16 units: "😀" takes two.
    const auto after = SSMLTagParser::parseTags("😀é<sub alias='q'>r</sub>");
    ASSERT_EQ(after.size(), 1u);
    // The emoji takes two units and "é" one, so the start is 3; an offset in UTF-8 bytes would be
    // 6.
    EXPECT_EQ(after[0].range, (platform::Utf16Range{3, 22}));

    // Attributes may come in either order and with spaces around "=", and the value keeps its
    // case.
    const auto formatted = SSMLTagParser::parseTags("<say-as format = 'DMY' interpret-as=\"date\">x</say-as>");
    ASSERT_EQ(formatted.size(), 1u);
    EXPECT_EQ(formatted[0].type, SSMLParsedTag::TagType(SSMLParsedTag::SayAs{"date", "DMY", "x"}));
}

// Just the ordinary space separates tokens. Tabs are trimmed at the ends but do not split, and a
// no-break space inside stays. Runs of spaces make no empty tokens, yet a blank or empty
// pronunciation gives one empty token, so the list is never empty in these cases.
TEST(SSMLProcessorTest, PhonemeTokensSplitAtSpaces) {
    struct Case {
        std::string ph;
        Strings tokens;
    };
    const std::vector<Case> cases{
        {"h ə l oʊ", {"h", "ə", "l", "oʊ"}},
        {"  h  ə  ", {"h", "ə"}},
        {"təˈmeɪtoʊ", {"təˈmeɪtoʊ"}},
        {"  ", {""}},
        {"", {""}},
        {"\ta\tb\t", {"a\tb"}},
        {"a\u00A0b", {"a\u00A0b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SSMLProcessor::phonemeTokens(c.ph), c.tokens) << c.ph;
}

// Scalars are split without trimming, and a combining mark gets an entry of its own: "e" with
// U+0301 gives two.
TEST(SSMLProcessorTest, ScalarTokensAreOnePerScalarUntrimmed) {
    struct Case {
        std::string ph;
        Strings scalars;
    };
    const std::vector<Case> cases{
        {"  ", {" ", " "}},
        {"", {}},
        {"ˈoʊ", {"ˈ", "o", "ʊ"}},
        {"e\u0301 😀", {"e", "\u0301", " ", "😀"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SSMLProcessor::unicodeScalarStrings(c.ph), c.scalars) << c.ph;

    // A blank pronunciation shows the difference between the two lists: one empty token against
    // two scalar entries, each a space.
    const auto result = SSMLProcessor::process("<phoneme ph='  '>x</phoneme>");
    ASSERT_EQ(result.phoneticOverrides.size(), 1u);
    EXPECT_EQ(result.phoneticOverrides[0].tokens, Strings{""});
    EXPECT_EQ(result.phoneticOverrides[0].scalarTokens, (Strings{" ", " "}));
}

TEST(SSMLProcessorTest, WordIndexBeforeCountsFinishedWords) {
    struct Case {
        std::string text;
        int64_t position;  // UTF-16 units
        int64_t count;
    };
    // A word counts once something other than a word character follows it before the position.
    // "Say hello<" at 9 stops right at the end of "hello" and gives 1; one space more gives 2. The
    // dot splits "3.5" into two words, and "#" and "*" are words because they count as emoji.
    // U+02BC belongs to its word, whereas U+2019 does not. Positions outside the text are clamped:
    // -5 acts as 0 and 400 as the end.
    const std::vector<Case> cases{
        {"Say hello<", 9, 1},
        {"Say hello <", 10, 2},
        {"don't stop ", 11, 2},
        {"rock \u02BCn roll ", 13, 3},
        {"it\u2019s ", 5, 2},  // the right single quotation mark splits a word
        {"🎉 party ", 9, 2},
        {"3.5 ", 4, 2},
        {"# * x ", 6, 3},
        {"... ,, ", 7, 0},
        {"na\u00EFve\te\u0301t\u00E9 ", 11, 2},
        // A position inside a character cuts it: "e" alone is a letter still running.
        {"ab e\u0301", 4, 1},
        {"ab \u0301", 4, 1},
        {"", 0, 0},
        {"a b", 0, 0},
        {"a b ", -5, 0},
        {"a b ", 400, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SSMLProcessor::wordIndexBefore(c.text, c.position), c.count) << c.text << " @" << c.position;
    }
}

TEST(SSMLProcessorTest, EmojiCharacters) {
    struct Case {
        std::string character;
        bool emoji;
    };
    // Digits and "#" carry the Unicode Emoji property, so they are true here although they look
    // like plain text. An empty string has no scalar to test and is false.
    const std::vector<Case> cases{
        {"😀", true}, {"❤", true}, {"🇨🇿", true}, {"#", true}, {"5", true},
        {"a", false}, {".", false}, {"", false}, {"\u02BC", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SSMLProcessor::isEmojiCharacter(c.character), c.emoji) << c.character;
}

// The text as the elements' replacement one by one, last first, on a working copy gives it.
std::string replacedOneByOne(const std::string& input) {
    // Tag ranges count UTF-16 units, so the splicing has to happen on a UTF-16 copy; used as byte
    // offsets they would go wrong after the first non-ASCII character.
    std::u16string working = platform::toUtf16(input);
    // The parser returns the last element first, and that order makes the ranges usable. Each
    // replacement changes the length of the text after its start only, so the locations still to
    // come stay valid: with elements at 0 and 22, the one at 22 goes first and the other is still
    // at 0.
    for (const auto& tag : SSMLTagParser::parseTags(input)) {
        std::string replacement;
        if (const auto* p = std::get_if<SSMLParsedTag::Phoneme>(&tag.type)) replacement = p->content;
        if (const auto* s = std::get_if<SSMLParsedTag::Sub>(&tag.type)) replacement = s->alias;
        if (const auto* a = std::get_if<SSMLParsedTag::SayAs>(&tag.type)) {
            // The tag owns its format as a string while the interpreter is given an optional view.
            // The view points into the tag, which outlives the call.
            std::optional<std::string_view> format;
            if (a->format) format = *a->format;
            replacement = SayAsInterpreter::interpret(a->content, a->interpretAs, format);
        }
        working.replace(static_cast<std::size_t>(tag.range.location), static_cast<std::size_t>(tag.range.length),
                        platform::toUtf16(replacement));
    }
    return platform::toUtf8(working);
}

// The tags a plain search of the whole text with the element patterns finds.
std::vector<SSMLParsedTag> tagsOfWholeTextSearch(const std::string& input) {
    // Matching ignores case, so "<SUB ALIAS=...>" is found as well.
    const auto compile = [](const char* pattern) {
        return platform::Regex::compile(pattern, platform::RegexOptions::caseInsensitive);
    };
    // The patterns are static so that they are compiled once, since the random test calls this
    // function thousands of times. "[^>]+" also accepts "<", so in "<phoneme ph='a' <phoneme
    // ph='b'>x</phoneme>" the match begins at the first opening and the first ph, "a", wins. The
    // content, "[^<]*", may hold ">" but no further markup.
    static const auto phoneme = compile(R"re(<phoneme\s+([^>]+)>([^<]*)</phoneme>)re");
    static const auto sub = compile(R"re(<sub\s+([^>]+)>([^<]*)</sub>)re");
    static const auto sayAs = compile(R"re(<say-as\s+([^>]+)>([^<]*)</say-as>)re");
    // A value in quotes of one kind, or else in mixed quotes.
    const auto attribute = [&](const std::string& name) {
        // The order of the three alternatives matters. For a value of don't in double quotes the
        // first reads it whole; the mixed form, tried first, would stop at the apostrophe and give
        // "don". At most one of the three groups takes part in a match.
        return compile((R"(\b)" + name + R"re(\s*=\s*(?:"([^"]*)"|'([^']*)'|["']([^"']*)["']))re").c_str());
    };
    static const auto ph = attribute("ph");
    static const auto alphabet = attribute("alphabet");
    static const auto alias = attribute("alias");
    static const auto interpretAs = attribute("interpret-as");
    static const auto format = attribute("format");
    const std::u16string text = platform::toUtf16(input);
    const auto value = [](const platform::Regex& pattern, std::u16string_view attributes) -> std::optional<std::string> {
        auto m = pattern.firstMatch(attributes);
        if (!m) return std::nullopt;
        // An empty value and a missing attribute must stay apart. For alias='' a group takes part
        // and matches nothing, so an empty string is returned and the element is still replaced;
        // nullopt means the attribute is not there at all.
        for (std::size_t group = 1; group <= 3; ++group) {
            // The match was made on the attribute text, so its groups must be read from that same
            // text and not from the whole input.
            if (m->group(group)) return m->groupUtf8(attributes, group);
        }
        return std::nullopt;
    };
    std::vector<SSMLParsedTag> tags;
    for (const auto& m : phoneme->matches(text)) {
        const auto attributes = m.groupText(text, 1);
        // Without a ph attribute the element is left out of the list; the sub and say-as loops do
        // the same without alias and interpret-as.
        if (auto p = value(*ph, attributes)) {
            tags.push_back({SSMLParsedTag::Phoneme{value(*alphabet, attributes).value_or("ipa"), *p, m.groupUtf8(text, 2)},
                            m.range()});
        }
    }
    for (const auto& m : sub->matches(text)) {
        if (auto a = value(*alias, m.groupText(text, 1))) {
            tags.push_back({SSMLParsedTag::Sub{*a, m.groupUtf8(text, 2)}, m.range()});
        }
    }
    for (const auto& m : sayAs->matches(text)) {
        const auto attributes = m.groupText(text, 1);
        if (auto i = value(*interpretAs, attributes)) {
            tags.push_back({SSMLParsedTag::SayAs{*i, value(*format, attributes), m.groupUtf8(text, 2)}, m.range()});
        }
    }
    // The three searches append their finds one kind after another, so the list needs sorting by
    // start. Two elements cannot start at the same place, because the name after "<" decides the
    // kind.
    std::stable_sort(tags.begin(), tags.end(), [](const SSMLParsedTag& a, const SSMLParsedTag& b) {
        return a.range.location > b.range.location;
    });
    return tags;
}

TEST(SSMLTagParserTest, FindsWhatAWholeTextSearchFinds) {
    // These are the inputs where a hand-written scan could part from the patterns: U+017F, which
    // Unicode case folding maps to "s", unusual white space after the name, and ">" inside the
    // content. In "<phoneme  >" the second space serves as the attribute text, so the pattern
    // matches, but with no ph value the element is dropped.
    const Strings inputs{
        "<\u017Fub alias='a'>b</\u017Fub>",
        "<SUB alias='a'>b</\u017FUB>",
        "<say-as interpret-as='x'>1</say-a\u017F>",
        "<phoneme ph='a' <phoneme ph='b'>x</phoneme>",
        "<sub <say-as interpret-as='x'>y</say-as>",
        "<sub alias='a'>x>y>>z</sub>",
        "<sub\u00A0alias='a'>b</sub>",
        "<sub\u000Balias='a'>b</sub>",
        "<sub\u0085alias='a'>b</sub>",
        "<sub\u2028alias='a'>b</sub>",
        "<sub\u200Balias='a'>b</sub>",
        "<phoneme ph='a'>b</phoneme></phoneme>",
        "<phoneme ph='a'>b</phoneme><phoneme ph='c'>d</phoneme >",
        "<phoneme  >b</phoneme>",
        "<sub alias='a'>b</sub",
        "x>y<sub alias='a'>b</sub>>",
        "😀<sub alias='😀'>😀</sub>😀",
    };
    for (const auto& input : inputs) EXPECT_EQ(SSMLTagParser::parseTags(input), tagsOfWholeTextSearch(input)) << input;
}

TEST(SSMLProcessorTest, ArbitraryMarkupNeverBreaksTheProcessor) {
    // The pieces mix whole tags with fragments, and include a stray byte and a cut-off UTF-8
    // sequence, so both malformed markup and malformed text turn up.
    const Strings pieces{
        "<", ">", "</", "/>", "phoneme", "PHONEME", "sub", "say-as", " ", "\t", "\n", " ph=", " alias=",
        " interpret-as=", " format=", " alphabet=", "'", "\"", "=", "x", "ˈ", "😀", "\u0301", "\xff", "\xe2\x82",
        "&amp;", "<phoneme ph='a'>", "</phoneme>", "<sub alias='b'>", "</sub>", "<say-as interpret-as='x'>",
        "</say-as>", "cardinal", "12", "'s", "</SUB>", "</\u017Fub>", "<\u017FAY-AS", "</xyz>", ">>", "<<",
    };
    // The fixed seed gives the same inputs on every run with a given standard library, so a
    // failure can be repeated.
    std::mt19937 random(83);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 3000; ++round) {
        std::string input;
        for (int n = length(random); n > 0; --n) input += pieces[pick(random)];
        const auto tags = SSMLTagParser::parseTags(input);
        EXPECT_EQ(tags, tagsOfWholeTextSearch(input)) << input;
        const auto result = SSMLProcessor::process(input);
        if (tags.empty()) {
            EXPECT_TRUE(result.phoneticOverrides.empty());
        }
        // Text without "<" or "&" comes back byte for byte, even when it is malformed. The checks
        // below expect well-formed output and would fail on such input, hence the continue.
        if (input.find_first_of("<&") == std::string::npos) {
            EXPECT_EQ(result.text, input);
            continue;
        }
        EXPECT_EQ(result.text, platform::text::wellFormedUtf8(result.text)) << input;
        // This fixes the order of the stages: elements are replaced first and markup is removed
        // from the result. Doing it the other way round would strip the elements before they were
        // read.
        EXPECT_EQ(result.text, SSMLProcessor::withoutMarkup(replacedOneByOne(input))) << input;
        // A position inside a character may end one word more than the whole text does.
        const int64_t words = SSMLProcessor::wordIndexBefore(result.text, INT64_MAX);
        int64_t previous = 0;
        for (const auto& o : result.phoneticOverrides) {
            // Comparing with the previous index allows ties, and starting from 0 also rules out
            // negative values.
            EXPECT_GE(o.wordIndex, previous) << input;
            EXPECT_LE(o.wordIndex, words + 1) << input;
            previous = o.wordIndex;
            std::string joined;
            // Joined again, the scalar entries must give the pronunciation exactly, so no scalar
            // may be lost, added or reordered.
            for (const auto& s : o.scalarTokens) joined += s;
            EXPECT_EQ(joined, o.raw) << input;
        }
    }
}

TEST(SSMLProcessorTest, LargeInputsAreProcessedWhole) {
    std::string many;
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        many += "w <phoneme ph='p'>x</phoneme> <sub alias='s'>t</sub> ";
        expected += "w x s ";
    }
    const auto result = SSMLProcessor::process(many);
    EXPECT_EQ(result.text, expected);
    ASSERT_EQ(result.phoneticOverrides.size(), 20000u);
    EXPECT_EQ(result.phoneticOverrides.front().wordIndex, 1);
    // Each round adds three words, "w x s", and the phoneme is the second, so round i has index 3
    // * i + 1.
    EXPECT_EQ(result.phoneticOverrides.back().wordIndex, 3 * 19999 + 1);

    // Unterminated openings, comments, instructions and quotes and a long attribute run without
    // ">" are left as they are, in linear time.
    std::string open(200000, 'a');
    // The string holds no ">", so neither of its two openings can ever end.
    open = "<sub alias='" + open + "<phoneme ph='" + std::string(1000, '<');
    EXPECT_EQ(SSMLProcessor::process(open).text, open);
    std::string openings;
    std::string openingsWithEnd;
    std::string unclosed;
    for (int i = 0; i < 40000; ++i) {
        openings += "<sub a ";
        // Once the single ">" is appended, all 40000 openings form one element: the attribute text
        // swallows the later ones, its first value is "x", and the content is "y".
        openingsWithEnd += "<say-as interpret-as='x' ";
        unclosed += "<!-- <? <a b=\" <c d=' ";
    }
    EXPECT_EQ(SSMLProcessor::process(openings).text, openings);
    EXPECT_EQ(SSMLProcessor::process(unclosed).text, unclosed);
    openingsWithEnd += ">y</say-as>";
    EXPECT_EQ(SSMLProcessor::process(openingsWithEnd).text, "y");
    // Without its closing tag the say-as element is not read; the last opening is a whole tag.
    const std::string wrongClosing = openingsWithEnd.substr(0, openingsWithEnd.size() - 10) + "</say-az>";
    // Cutting 10 characters removes "y</say-as>" and keeps the ">". The expected text drops 36
    // characters: 11 for ">y</say-as>" and 25 for the last opening, which is removed as a tag. The
    // other 39999 openings stay as text.
    EXPECT_EQ(SSMLProcessor::process(wrongClosing).text, openingsWithEnd.substr(0, openingsWithEnd.size() - 36));
}

}  // namespace
}  // namespace coravox
