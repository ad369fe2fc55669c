/*
 * Pins down how transcript pieces are joined, cut into sentences and tidied, by comparing results
 * with literal Czech texts. Join cases run through a small wrapper that fixes the pause limit, so
 * their expected texts include the effect of tidying; sentence cases call the cutting function
 * directly and also compare the pause before each sentence. Tidy cases share one table-driven
 * helper. The last test has no expected texts: it builds random strings from a fixed seed and
 * checks every step's cheap test against the pattern it stands in front of.
 */
#include "core/text/sentence_assembler.h"

#include <random>

#include <gtest/gtest.h>

#include "core/text/regex_cache.h"
#include "platform/regex/regex.h"
#include "platform/text/text.h"

namespace velmar {
namespace {

using Segments = std::vector<TranscriptSegment>;
using Terms = std::vector<std::string>;
using Sentences = std::vector<ParagraphSentence>;

// Gaps in the cases are measured against the standard limit of 1.0 second. Terminal punctuation is
// off by default, so a period at the end of an expected text comes from the pieces or a seam, not
// from the final clean-up.
std::string assembled(const Segments& segments, const Terms& terms = {}, bool terminal = false) {
    return SentenceAssembler::assemble(segments, terms, SentenceAssembler::sentencePause, terminal);
}

TEST(SentenceAssembler, JoinAtTheSeams) {
    struct Row {
        const char* name;
        Segments segments;
        Terms terms;
        const char* expected;
    };
    // A segment is text, start, end, and the gap is the next start minus the previous end: 2.4 -
    // 1.2 = 1.2 starts a sentence, 2.2 - 1.2 = 1.0 still does, 1.7 - 1.2 = 0.5 does not. A time of
    // 0 means unknown and yields no gap. Across a blank piece the gap runs from the last piece
    // with text, so 2.4 - 1.2 counts and not 2.4 - 2.3. A capital that belongs to the word itself,
    // as in ‹Backendu› after 2.0 seconds, is no sign of a new sentence.
    const Row rows[] = {
        {"comma conjunction lowers the capital",
         {{"Přišel jsem", 0.5, 1.2}, {"Protože pršelo", 1.5, 2.5}},
         {},
         "Přišel jsem, protože pršelo"},
        {"long pause starts a sentence",
         {{"Přišel jsem", 0.5, 1.2}, {"Pak jsem šel", 2.4, 3.0}},
         {},
         "Přišel jsem. Pak jsem šel"},
        {"a pause of exactly the limit",
         {{"Přišel jsem", 0.5, 1.2}, {"Pak jsem šel", 2.2, 3.0}},
         {},
         "Přišel jsem. Pak jsem šel"},
        {"short pause continues",
         {{"Přišel jsem", 0.5, 1.2}, {"Pak jsem šel", 1.7, 3.0}},
         {},
         "Přišel jsem pak jsem šel"},
        {"overlap counts as no pause",
         {{"Přišel jsem", 0.5, 3.2}, {"Pak jsem šel", 1.7, 3.0}},
         {},
         "Přišel jsem pak jsem šel"},
        {"no start time means no gap",
         {{"Přišel jsem", 0.5, 1.2}, {"Pak jsem šel", 0, 9.0}},
         {},
         "Přišel jsem pak jsem šel"},
        {"no end time means no timing yet",
         {{"Přišel jsem", 0.5, 0}, {"Pak jsem šel", 5.0, 6.0}},
         {},
         "Přišel jsem pak jsem šel"},
        {"empty pieces change nothing",
         {{"Přišel jsem", 0.5, 1.2}, {"  ", 1.3, 2.3}, {"Pak jsem šel", 2.4, 3.0}},
         {},
         "Přišel jsem. Pak jsem šel"},
        {"sentence ender without timing", {{"Ahoj.", 0, 0}, {"jak se máš", 0, 0}}, {}, "Ahoj. Jak se máš"},
        {"question mark", {{"Jdeš?", 0, 0}, {"ano jdu", 0, 0}}, {}, "Jdeš? Ano jdu"},
        {"clause mark lowers", {{"Ahoj,", 0, 0}, {"Tak jo", 0, 0}}, {}, "Ahoj, tak jo"},
        {"dash continues", {{"Ahoj –", 0, 0}, {"Tak jo", 0, 0}}, {}, "Ahoj – tak jo"},
        {"protected inflected term",
         {{"Nasadíme to na", 0.5, 1.0}, {"Backendu", 3.0, 4.0}},
         {"Backend"},
         "Nasadíme to na Backendu"},
        {"inner capital", {{"Otevři", 0.5, 1.0}, {"DataLab hned", 3.0, 4.0}}, {}, "Otevři DataLab hned"},
        {"acronym", {{"Zaplatíme", 0.5, 1.0}, {"DPH zítra", 3.0, 4.0}}, {}, "Zaplatíme DPH zítra"},
        {"short keys protect nothing", {{"Jdu", 0.5, 1.0}, {"Do obchodu", 1.1, 2.0}}, {"do"}, "Jdu do obchodu"},
        {"term words are keys too",
         {{"Spusť", 0.5, 1.0}, {"Kubernetesu", 3.0, 4.0}},
         {"Hlavní Kubernetes"},
         "Spusť Kubernetesu"},
        // ‹server› is an ordinary Czech word: it would protect every word it begins.
        {"ordinary term words protect nothing", {{"Spusť", 0.5, 1.0}, {"Server", 1.1, 2.0}}, {"Hlavní Server"},
         "Spusť server"},
        {"lower-case piece after a pause",
         {{"Přišel jsem", 0.5, 1.2}, {"pak jsem šel", 4.0, 5.0}},
         {},
         "Přišel jsem pak jsem šel"},
        // The whole word is no Czech word (‹rock› alone would be), so it keeps its capital.
        {"first word with an apostrophe", {{"Pustím", 0.5, 1.0}, {"Rock'n'roll", 1.1, 2.0}}, {}, "Pustím Rock'n'roll"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the row name
    // tells which one broke.
    for (const Row& row : rows) EXPECT_EQ(assembled(row.segments, row.terms), row.expected) << row.name;
}

// Each conjunction opens the second piece with a capital, as a recogniser would write it, so the
// seam has to lower it as well as decide on the comma. The gap is 1.1 - 1.0 = 0.1 second, well
// under the limit.
TEST(SentenceAssembler, ConjunctionTable) {
    const char* noComma[] = {"a", "i", "nebo", "ani", "či"};
    const char* comma[] = {"ale",   "že",   "aby",   "protože", "takže",   "když",     "jestli", "jestliže",
                           "pokud", "což",  "kdyby", "než",     "zatímco", "přestože", "ačkoli", "tak",
                           "tedy",  "teda", "jenže", "ať",      "jak",     "kde",      "kdy",    "proč"};
    // 5 words without a comma and 24 with one. The count catches a word lost from these lists
    // while editing; it does not look at the assembler's own table, so a conjunction added there
    // needs a row here and a new total.
    ASSERT_EQ(std::size(noComma) + std::size(comma), 29u);
    for (const char* word : noComma) {
        // The helper must work on letters, not bytes: ‹či› begins with a two-byte UTF-8 letter.
        const std::string piece = platform::text::capitalizedFirst(word) + " pršelo";
        EXPECT_EQ(assembled({{"Přišel jsem", 0.5, 1.0}, {piece, 1.1, 2.0}}),
                  std::string("Přišel jsem ") + word + " pršelo")
            << word;
    }
    for (const char* word : comma) {
        const std::string piece = platform::text::capitalizedFirst(word) + " pršelo";
        // The same piece is tried twice: after a letter it gets the comma, after a closing bracket
        // it does not. The second gap is 5.0 - 1.0 = 4.0 seconds, yet the conjunction still
        // continues the sentence in lower case.
        EXPECT_EQ(assembled({{"Přišel jsem", 0.5, 1.0}, {piece, 1.1, 2.0}}),
                  std::string("Přišel jsem, ") + word + " pršelo")
            << word;
        // Not after a closing bracket, and a long pause does not matter.
        EXPECT_EQ(assembled({{"Přišel (já)", 0.5, 1.0}, {piece, 5.0, 6.0}}),
                  std::string("Přišel (já) ") + word + " pršelo")
            << word;
    }
    // A digit before the seam takes the comma just as a letter does, and with no timing at all the
    // conjunction alone decides.
    EXPECT_EQ(assembled({{"Je mi 30", 0, 0}, {"Ale cítím se na 20", 0, 0}}), "Je mi 30, ale cítím se na 20");
}

TEST(SentenceAssembler, Sentences) {
    // The second piece follows a gap of 3.0 - 1.0 = 2.0 seconds and opens a sentence that carries
    // it. The third begins in lower case after 0.2 second, so its first word completes that
    // sentence, and the period inside it cuts again. ‹Pak skončíme› starts within a piece, where
    // no pause is known, hence nullopt.
    const Sentences result = SentenceAssembler::sentences(
        {{"Dobrý den.", 0.3, 1.0}, {"Dnes začneme", 3.0, 4.0}, {"rychle. Pak skončíme", 4.2, 5.5}}, {},
        SentenceAssembler::sentencePause);
    EXPECT_EQ(result,
              (Sentences{{"Dobrý den.", std::nullopt}, {"Dnes začneme rychle.", 2.0}, {"Pak skončíme", std::nullopt}}));
    // A new sentence keeps the piece as spoken, and a pause-made one carries its gap; the sentence
    // before it keeps the period the pause gave it.
    EXPECT_EQ(SentenceAssembler::sentences({{"Ahoj.", 0, 0}, {"jak se máš", 0, 0}}, {}, 1.0),
              (Sentences{{"Ahoj.", std::nullopt}, {"jak se máš", std::nullopt}}));
    // 2.4 is exactly twice 1.2 as a double too, so the difference equals the literal 1.2 without
    // rounding error. Other times chosen here may miss their decimal literal by a last bit.
    EXPECT_EQ(SentenceAssembler::sentences({{"Přišel jsem", 0.5, 1.2}, {"Pak jsem šel", 2.4, 3.0}}, {}, 1.0),
              (Sentences{{"Přišel jsem.", std::nullopt}, {"Pak jsem šel", 1.2}}));
    // Ill-formed UTF-8 is cut as the replacement characters it reads as.
    EXPECT_EQ(SentenceAssembler::sentences(
                  {{"Dobrý den\x80\x80\x80\x80.", 0.3, 1.0}, {"Dnes\xC0 začneme. Ano\xED\xA0\x80.", 3.0, 4.0}}, {},
                  SentenceAssembler::sentencePause),
              (Sentences{{"Dobrý den\uFFFD\uFFFD\uFFFD\uFFFD.", std::nullopt},
                         {"Dnes\uFFFD začneme.", 2.0},
                         {"Ano\uFFFD\uFFFD\uFFFD.", std::nullopt}}));
    EXPECT_TRUE(SentenceAssembler::sentences({{" ", 1, 2}, {"", 0, 0}}, {}, 1.0).empty());
    // Even with terminal punctuation on, blank input must stay empty and not turn into a lone
    // period.
    EXPECT_EQ(assembled({{" ", 1, 2}, {"", 0, 0}}, {}, true), "");
}

// The defaults let most rows give just input and expected text. Fields are filled in order, so a
// row that needs terms must also spell out the terminal flag before them.
struct TidyCase {
    const char* input;
    const char* expected;
    bool terminal = false;
    Terms terms = {};
};

void expectTidy(const std::vector<TidyCase>& cases) {
    for (const TidyCase& c : cases) {
        EXPECT_EQ(SentenceAssembler::tidy(c.input, c.terms, c.terminal), c.expected) << '"' << c.input << '"';
    }
}

TEST(SentenceAssemblerTidy, SpacingAndPunctuation) {
    // Where marks collide, one survives: ‹Konec, .› keeps the period, ‹Ahoj., světe› the comma.
    // Two periods shrink to one, but three are an ellipsis and stay. Hesitations go as whole
    // words, so ‹Ehmotný› is untouched, and a sentence made up of nothing else, like ‹Ehm.›,
    // disappears together with its mark.
    expectTidy({
        {"Ahoj\t\n  světe", "Ahoj světe"},  // 1
        {"  \t ", ""},                      // 2
        {"", ""},
        {"Ahoj ,jak se máš ?Dobře", "Ahoj, jak se máš? Dobře"},  // 3, 4
        {"Řekl:„ano“", "Řekl: „ano“"},                           // 4 before an opening quote
        {"Dva,,, tři", "Dva, tři"},                              // 5
        {"Konec, .", "Konec."},                                  // 6
        {"Ahoj., světe", "Ahoj, světe"},                         // 7
        {"A pak –, konec", "A pak – konec"},                     // 8
        {"Konec.. Další", "Konec. Další"},                       // 9
        {"Konec... další", "Konec... další"},
        {"A pak—konec", "A pak - konec"},               // 10
        {"— Ahoj světe", "- Ahoj světe"},               // 11
        {"no ehm, to je hmm jasné", "No to je jasné"},  // 12
        {"Eee. Dobře, hmmm", "Dobře,"},                 // 12, 13
        // A hesitation at a sentence's end takes the comma before it, not the sentence's mark.
        {"To nevím, ehm.", "To nevím."},
        {"To nevím, ehm? Tak jo hmm! Konec eee", "To nevím? Tak jo! Konec"},
        {"To nevím; ehm, eee. Ehm. Další.", "To nevím. Další."},
        {"Ehmotný hmyz", "Ehmotný hmyz"},
    });
}

TEST(SentenceAssemblerTidy, Capitals) {
    // After a comma, colon or semicolon a capital is lowered unless the word is protected.
    // One-letter words such as ‹A› are lowered in mid-sentence when a space follows, so a final
    // ‹A› keeps its capital. A period after a digit does not raise the next word, which keeps ‹5.
    // ledna› intact.
    expectTidy({
        {"Řekl jsem, Že přijdu", "Řekl jsem, že přijdu"},  // 15
        {"Poznámka: Zítra volno", "Poznámka: zítra volno"},
        {"Platí to; Pro všechny", "Platí to; pro všechny"},
        {"Poznámka: DPH platí", "Poznámka: DPH platí"},  // protected acronym
        {"Hotovo: Backendu nic", "Hotovo: Backendu nic", false, {"Backend"}},
        // A capitalised word seen in mid-sentence is a name and keeps its capital elsewhere.
        {"Volal jsem Petrovi, Petrovi to nevadí", "Volal jsem Petrovi, Petrovi to nevadí"},
        // A name keeps its capital: its small form is no Czech word.
        {"Psal jsem Janě; Petr odpověděl", "Psal jsem Janě; Petr odpověděl"},
        {"Jdu domů A pak spát", "Jdu domů a pak spát"},  // 16
        {"Bylo to, V pondělí", "Bylo to, v pondělí"},
        {"Šel jsem domů I když pršelo", "Šel jsem domů i když pršelo"},
        {"Jdu domů A", "Jdu domů A"},                                        // no space after
        {"ahoj. jak se máš? dobře! fajn", "Ahoj. Jak se máš? Dobře! Fajn"},  // 20
        {"Je 5. ledna", "Je 5. ledna"},                                      // after a digit
        {"čau", "Čau"},                                                      // 21
    });
}

TEST(SentenceAssemblerTidy, SelfCorrectionsStuttersAndQuotes) {
    // A correction replaces the earlier wording when the words after it start the same way:
    // ‹sejdeme se› is repeated, so the first version goes, while a bare ‹v úterý› leaves the text
    // alone. Preceding sentences are kept. Stutters are compared without regard to case and keep
    // the first spelling; a comma between the words or a repeated number prevents the merge.
    // Straight quotes alternate between opening and closing, so an unpaired third one opens.
    expectTidy({
        {"Sejdeme se v pondělí, vlastně ne, sejdeme se v úterý", "Sejdeme se v úterý"},  // 17
        {"Sejdeme se v pondělí, vlastně ne, v úterý", "Sejdeme se v pondělí, vlastně ne, v úterý"},
        {"Ahoj. Pošli to Petrovi, pardon, pošli to Janovi", "Ahoj. Pošli to Janovi"},
        {"Koupím mléko ne ne koupím džus", "Koupím džus"},
        {"je je to pravda", "Je to pravda"},  // 18
        {"To to je ono", "To je ono"},
        {"ŠKODA škoda auta", "ŠKODA auta"},
        {"jsem tu tu, tu", "Jsem tu, tu"},
        {"Bylo 5 5 lidí", "Bylo 5 5 lidí"},
        {"řekl \"ano\" a odešel", "Řekl „ano“ a odešel"},  // 19
        {"\"a\" \"b\" \"c", "„a“ „b“ „c"},
    });
}

TEST(SentenceAssemblerTidy, TerminalPunctuation) {
    // ‹ano jo› has two words and stays bare; ‹to je vše› has three and gets the period. An
    // existing end mark or a closing dash prevents it.
    expectTidy({
        {"to je vše", "To je vše.", true},
        {"ano", "Ano", true},
        {"ano jo", "Ano jo", true},
        {"to je vše?", "To je vše?", true},
        {"je to (prý)", "Je to (prý).", true},
        {"řekl to \"takhle\"", "Řekl to „takhle“.", true},
        {"stojí to 25", "Stojí to 25.", true},
        {"to je vše", "To je vše", false},
        {"to je vše –", "To je vše –", true},
    });
}

// Marks inside addresses and dotted abbreviations get neither a space nor a capital.
TEST(SentenceAssemblerTidy, AddressesAndAbbreviationsStayWhole) {
    expectTidy({
        {"napiš na jan.novak@firma.cz prosím", "Napiš na jan.novak@firma.cz prosím"},
        {"otevři www.google.com a hledej", "Otevři www.google.com a hledej"},
        {"web je seznam.cz nebo Firma.CZ", "Web je seznam.cz nebo Firma.CZ"},
        {"viz https://velmar.cz/navod.html?a=1,2&b", "Viz https://velmar.cz/navod.html?a=1,2&b"},
        {"přijdu v 9 a.m. určitě", "Přijdu v 9 a.m. určitě"},
        {"firma s.r.o. platí", "Firma s.r.o. platí"},
        {"(www.seznam.cz) je web", "(www.seznam.cz) je web"},
        // The sentence's own mark after an address still works.
        {"piš na jan@firma.cz. díky", "Piš na jan@firma.cz. Díky"},
        {"je to na seznam.cz.další věta", "Je to na seznam.cz.další věta"},
        // Glued sentences are no host names.
        {"Přišel jsem.Pak jsem šel", "Přišel jsem. Pak jsem šel"},
        {"Ahoj,jak se máš", "Ahoj, jak se máš"},
        {"Konec!další", "Konec! Další"},
    });
}

// A step of tidy is skipped where its test says the pattern cannot match; the
// test must say so only where the pattern indeed finds nothing.
TEST(SentenceAssemblerTidy, StepsAreSkippedOnlyWhereTheirPatternCannotMatch) {
    // The pieces aim at what a hand-written test easily overlooks: accented capitals, letters that
    // take two UTF-16 units, unusual white space, and the long s and Kelvin sign, which equal s
    // and k in Unicode caseless matching.
    const char* pieces[] = {"a", "Ab", "je", "JE", "Je", "žluť", "Ř", "I", "A", "k", "V", "𝐀𝐛", "𝑥", "12", "hm",
                            "Hmm", "ehm", "EE", "éé", "ÉÉ", "eé", " ", " ", " ", "  ", "\t", "\n", "\u00A0", "\u2028",
                            "\u0085", "\u000B", ",", ".", ";", ":", "!", "?", "…", "—", "–", "-", "„", "\"", "(", ")",
                            "vlastně ne", "Teda ne", "ne", "NE", "pardon", "počkej", "vlaſtně ne", "po\u010D\u212Aej"};
    // The fixed seed makes failures repeatable. The standard defines the output of mt19937
    // exactly, and taking remainders instead of using a library distribution keeps the texts the
    // same on every platform.
    std::mt19937 random(19);
    std::vector<std::u16string> texts;
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        // One to ten pieces: a draw of 13 gives 1 + 3 = 4. They are glued without separators, so
        // words also merge and marks land directly beside letters.
        for (std::size_t k = 1 + random() % 10; k > 0; --k) text += pieces[random() % std::size(pieces)];
        texts.push_back(platform::toUtf16(text));
    }
    for (const auto& guarded : SentenceAssembler::tidyGuards()) {
        auto re = RegexCache::shared().regex(guarded.pattern);
        // Stops before the pointer is used if the pattern does not compile.
        ASSERT_TRUE(re) << guarded.pattern;
        int skipped = 0;
        for (const auto& text : texts) {
            if (re->found(std::u16string_view(text))) {
                // Only this direction is an error: a test that says no to a matching text would
                // make tidy skip a needed step. Saying yes without a match merely costs a search.
                ASSERT_TRUE(guarded.mayMatch(text)) << guarded.pattern << " in ‹" << platform::toUtf8(text) << "›";
            } else {
                skipped += guarded.mayMatch(text) ? 0 : 1;
            }
        }
        // A test that always answered yes would pass the check above, so it must also rule out at
        // least one text.
        EXPECT_GT(skipped, 0) << guarded.pattern;  // the test spares some texts the pattern
    }
}

}  // namespace
}  // namespace velmar
