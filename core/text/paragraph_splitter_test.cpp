/*
 * Checks how dictated sentences are cut, grouped and rejoined, mostly through tables of input and
 * expected output whose failure message prints the row. Grouping is compared by paragraph sizes
 * alone, using built sentences whose word count, pause and opening words are what the limits react
 * to. The later tests compare whole strings, so separators and repaired bytes count there too. No
 * state is shared between tests, and each builds its own sentences.
 */
#include "core/text/paragraph_splitter.h"

#include <gtest/gtest.h>

#include "platform/text/text.h"

namespace velmar {
namespace {

using Sentences = std::vector<ParagraphSentence>;
using Strings = std::vector<std::string>;

// A sentence of `words` words that opens with `opening` (or with "Slovo").
ParagraphSentence sentence(std::size_t words, std::optional<double> gap = std::nullopt, std::string opening = "Slovo") {
    std::string text = opening;
    // Counting starts from the words already in the opening, so the total stays as asked: eight
    // words opening with "Kromě toho" get six more. An opening longer than the count is kept
    // whole.
    for (std::size_t have = platform::text::words(opening).size(); have < words; ++have) text += " slovo";
    return {text + ".", gap};
}

// The paragraph sizes that `groups` forms.
std::vector<std::size_t> shape(const Sentences& sentences, ParagraphMode mode) {
    std::vector<std::size_t> sizes;
    // The sizes add up to the number of sentences, so {4, 2} for six sentences means one break,
    // right before index 4.
    for (const auto& paragraph : ParagraphSplitter::groups(sentences, mode)) sizes.push_back(paragraph.size());
    return sizes;
}

TEST(ParagraphMode, RawValuesAndJson) {
    EXPECT_EQ(rawValue(ParagraphMode::off), "off");
    EXPECT_EQ(rawValue(ParagraphMode::conservative), "conservative");
    EXPECT_EQ(rawValue(ParagraphMode::full), "full");
    EXPECT_EQ(fromRaw<ParagraphMode>("full"), ParagraphMode::full);
    // Raw values are matched with their case, so a capital letter already makes the text unknown.
    EXPECT_EQ(fromRaw<ParagraphMode>("Full"), std::nullopt);
    EXPECT_EQ(nlohmann::json(ParagraphMode::conservative), "conservative");
    EXPECT_EQ(nlohmann::json("off").get<ParagraphMode>(), ParagraphMode::off);
    EXPECT_THROW(nlohmann::json("sometimes").get<ParagraphMode>(), nlohmann::json::exception);
    // A number fails as well as an unknown string, and both errors can be caught as the library's
    // base exception.
    EXPECT_THROW(nlohmann::json(1).get<ParagraphMode>(), nlohmann::json::exception);
}

TEST(ParagraphMode, ForStyle) {
    // Style ids are compared exactly: "Email" misses the e-mail style and falls to the
    // conservative default, as do an empty id and a user's own style.
    const std::pair<const char*, ParagraphMode> rows[] = {
        {"direct", ParagraphMode::off},         {"bullets", ParagraphMode::off},
        {"email", ParagraphMode::full},         {"format", ParagraphMode::full},
        {"clean", ParagraphMode::conservative}, {"můj-styl", ParagraphMode::conservative},
        {"", ParagraphMode::conservative},      {"Email", ParagraphMode::conservative},
    };
    for (const auto& [style, mode] : rows) EXPECT_EQ(paragraphModeFor(style), mode) << style;
}

TEST(ParagraphSplitter, SplitSentences) {
    // What follows the mark decides. In "Je 5. Ledna. 3. ledna ne" the text is cut after "5."
    // because a capital comes next, but not after "Ledna." before a digit, nor after "3." before a
    // small letter. A replacement character is no capital either, so the "!" in front of two of
    // them makes no cut.
    const std::pair<const char*, Strings> rows[] = {
        {"Ahoj. Jak se máš?", {"Ahoj.", "Jak se máš?"}},
        {"Ahoj.Jak se máš?", {"Ahoj.Jak se máš?"}},
        {"Řekl „ano.“ Pak odešel.", {"Řekl „ano.“", "Pak odešel."}},
        // The cut comes right before the capital, so an opening quote stays behind.
        {"Řekl: „Ano.“ „Dobře!“ A šel.", {"Řekl: „Ano.“ „", "Dobře!“", "A šel."}},
        {"Hm… Tak jo! Už?  Ano", {"Hm…", "Tak jo!", "Už?", "Ano"}},
        {"Konec. další věta", {"Konec. další věta"}},
        {"Je 5. Ledna. 3. ledna ne", {"Je 5.", "Ledna. 3. ledna ne"}},
        {"  První.\n\nDruhá.  ", {"První.", "Druhá."}},
        {"Konec.   ", {"Konec."}},
        {"", {}},
        {" \n ", {}},
        // Ill-formed UTF-8 is cut as the replacement characters it reads as.
        {"\x80\x80\x80. Ano. Ne.", {"\uFFFD\uFFFD\uFFFD.", "Ano.", "Ne."}},
        {"Konec\xE2\x82. Další\xED\xA0\x80! \xC0\xAF" "Ne",
         {"Konec\uFFFD.", "Další\uFFFD\uFFFD\uFFFD! \uFFFD\uFFFDNe"}},
        {"Jedna\xF0\x9F\x98", {"Jedna\uFFFD"}},
    };
    for (const auto& [text, expected] : rows) EXPECT_EQ(ParagraphSplitter::splitSentences(text), expected) << text;
}

TEST(ParagraphSplitter, StartsWithMarker) {
    // Case is ignored, and a phrase must end where a word ends: "Tak" alone matches, while
    // "Takový" and "No1" run on with a letter or a digit. A marker after the first sentence does
    // not count.
    const std::pair<const char*, bool> rows[] = {
        {"„Takže, jdeme na to.", true},
        {"(no, to je jedno)", true},
        {"  Mimochodem, víš co?", true},
        {"Kromě toho je hotovo.", true},
        {"Jinak řečeno hotovo.", true},
        {"Tak", true},
        {"Takový den", false},
        {"Nový plán", false},
        {"No1 je vítěz", false},
        {"Zítra. Takže", false},
        {"", false},
    };
    for (const auto& [text, expected] : rows) {
        EXPECT_EQ(ParagraphSplitter::startsWithMarker(text, ParagraphSplitter::markers), expected) << text;
    }
    EXPECT_TRUE(ParagraphSplitter::startsWithMarker("Děkuji a hezký den.", ParagraphSplitter::signOffs));
    EXPECT_FALSE(ParagraphSplitter::startsWithMarker("Děkujeme.", ParagraphSplitter::signOffs));
}

TEST(ParagraphSplitter, GroupsWithinTheModeLimits) {
    using Shape = std::vector<std::size_t>;
    auto eights = [](std::size_t n) { return Sentences(n, sentence(8)); };
    // Takes the list by value and returns the changed copy, so calls can be nested to set several
    // pauses. The sentence at the index is replaced whole, and the index must lie within the list.
    auto withGap = [](Sentences s, std::size_t index, double gap, std::string opening = "Slovo") {
        s[index] = sentence(8, gap, opening);
        return s;
    };
    struct Row {
        const char* name;
        Sentences sentences;
        ParagraphMode mode;
        Shape expected;
    };
    // Rows come in near pairs that differ in one condition. A pause of 1.0 leaves six sentences
    // together, but the same pause before "Mimochodem," breaks them. In full mode 7 + 6 = 13 words
    // before a 1.9 second pause are enough and 6 + 5 = 11 are not, while 1.7 seconds stays under
    // breakPause. With pauses at 4, 8 and 12, conservative mode stops after two breaks and leaves
    // five sentences in the last paragraph; full mode takes the third and leaves one.
    const Row rows[] = {
        {"empty", {}, ParagraphMode::full, {}},
        {"two sentences", {sentence(20), sentence(20, 5.0)}, ParagraphMode::full, {2}},
        {"off", withGap(eights(6), 4, 5.0), ParagraphMode::off, {6}},
        {"long pause", withGap(eights(6), 4, 2.0), ParagraphMode::conservative, {4, 2}},
        {"short pause", withGap(eights(6), 4, 1.0), ParagraphMode::conservative, {6}},
        {"marker", withGap(eights(6), 4, 1.0, "Mimochodem,"), ParagraphMode::conservative, {4, 2}},
        {"marker without timing", withGap(eights(6), 4, 0.0, "Kromě toho"), ParagraphMode::conservative, {4, 2}},
        {"paragraph too short", withGap(eights(6), 2, 3.0), ParagraphMode::conservative, {6}},
        {"at most two breaks",
         withGap(withGap(withGap(eights(13), 4, 2.0), 8, 2.0), 12, 2.0),
         ParagraphMode::conservative,
         {4, 4, 5}},
        {"full has no break limit",
         withGap(withGap(withGap(eights(13), 4, 2.0), 8, 2.0), 12, 2.0),
         ParagraphMode::full,
         {4, 4, 4, 1}},
        {"full limits", {sentence(7), sentence(6), sentence(5, 1.9)}, ParagraphMode::full, {2, 1}},
        {"full pause too short", {sentence(7), sentence(6), sentence(5, 1.7)}, ParagraphMode::full, {3}},
        {"full needs 12 words", {sentence(6), sentence(5), sentence(5, 1.9)}, ParagraphMode::full, {3}},
        {"closing",
         {sentence(12), sentence(12), sentence(15, 2.0), {"Děkuji a hezký den.", std::nullopt}},
         ParagraphMode::full,
         {2, 1, 1}},
        {"closing needs 12 words",
         {sentence(12), sentence(12), sentence(10, 2.0), {"Děkuji a hezký den.", 0.1}},
         ParagraphMode::full,
         {2, 2}},
        {"closing only at the end",
         {sentence(12), sentence(12), {"Děkuji moc.", std::nullopt}, sentence(3)},
         ParagraphMode::full,
         {4}},
        {"no closing in conservative",
         {sentence(30), sentence(30), sentence(30), {"S pozdravem Jan.", 0.1}},
         ParagraphMode::conservative,
         {4}},
    };
    for (const Row& row : rows) EXPECT_EQ(shape(row.sentences, row.mode), row.expected) << row.name;
}

TEST(ParagraphSplitter, SplitJoinsSentencesAndParagraphs) {
    const Sentences sentences{{"Jedna.", std::nullopt}, {"Dva.", std::nullopt}, {"Tři.", 2.0}};
    EXPECT_EQ(ParagraphSplitter::split(sentences, ParagraphMode::off), "Jedna. Dva. Tři.");
    Sentences longer{sentence(7), sentence(6), sentence(5, 1.9)};
    // The expected text is put together from the input sentences, so it stays right if the wording
    // made by the helper changes.
    EXPECT_EQ(ParagraphSplitter::split(longer, ParagraphMode::full),
              longer[0].text + " " + longer[1].text + "\n\n" + longer[2].text);
    EXPECT_EQ(ParagraphSplitter::split({}, ParagraphMode::full), "");
}

TEST(ParagraphSplitter, ApplyPairsPolishedSentencesWithTimedOnes) {
    // The polished text has the same word counts, 7, 6 and 5, and "Zluty" still pairs with "Žlutý"
    // without its accents. The third sentence therefore takes the 2.5 second pause, and with 13
    // words before it a paragraph starts there.
    const Sentences timed{sentence(7, std::nullopt, "Žlutý"), sentence(6, 0.2, "Druhá"), sentence(5, 2.5, "Třetí")};
    const std::string polished = "Zluty kůň má 7 slov a jde. Druhá věta má šest slov tady. Třetí věta tu končí hned.";
    EXPECT_EQ(ParagraphSplitter::apply(polished, timed, ParagraphMode::full),
              "Zluty kůň má 7 slov a jde. Druhá věta má šest slov tady.\n\nTřetí věta tu končí hned.");

    struct Row {
        const char* name;
        std::string text;
        ParagraphMode mode;
    };
    // The first row reuses the text that was just split, so only the mode holds it together. With
    // " Čtvrtá." added there are four sentences against three timed ones, and no pauses are taken
    // over.
    const Row unchanged[] = {
        {"off", polished, ParagraphMode::off},
        {"empty", "", ParagraphMode::full},
        {"fewer sentences", "Zluty kůň. Druhá věta a třetí věta.", ParagraphMode::full},
        {"more sentences", polished + " Čtvrtá.", ParagraphMode::full},
        {"first words differ", "Zluty kůň. Jiná věta. Třetí věta.", ParagraphMode::full},
        {"a piece without a word", "Zluty kůň. … Třetí věta.", ParagraphMode::full},
    };
    for (const Row& row : unchanged) {
        EXPECT_EQ(ParagraphSplitter::apply(row.text, timed, row.mode), row.text) << row.name;
    }
    // Ill-formed UTF-8 comes back repaired, laid out or not.
    const std::string illFormed =
        "Zluty\x80\x80\x80\x80 kůň má 7 slov a jde. Druhá věta má šest slov tady. Třetí věta tu končí\xE2\x82.";
    // Four stray bytes stuck to the first word become four replacement characters and do not stop
    // it from pairing, so the break still appears. The unfinished sequence at the end becomes a
    // single one.
    EXPECT_EQ(ParagraphSplitter::apply(illFormed, timed, ParagraphMode::full),
              "Zluty\uFFFD\uFFFD\uFFFD\uFFFD kůň má 7 slov a jde. Druhá věta má šest slov tady.\n\n"
              "Třetí věta tu končí\uFFFD.");
    // Two sentences cannot line up with three timed ones, so the layout stays, yet the bad byte is
    // still replaced.
    EXPECT_EQ(ParagraphSplitter::apply("Zluty\xC0. Druhá.", timed, ParagraphMode::full), "Zluty\uFFFD. Druhá.");
    // Two sentences are never split.
    const Sentences two{sentence(20), sentence(20, 5.0)};
    EXPECT_EQ(ParagraphSplitter::apply("Slovo a. Slovo b.", two, ParagraphMode::full), "Slovo a. Slovo b.");
}

}  // namespace
}  // namespace velmar
