/*
 * Runs the expander with a fixed instant, named time zones and made-up clipboard readers, so the
 * expected texts do not depend on the machine's clock. The first tests pin the building blocks:
 * tokens, trigger words, sentence pieces and word comparison. A table of whole expansions follows,
 * and the last tests cover placeholders, time zones and the number of clipboard calls. Ranges are
 * written as {location, length} in UTF-16 units.
 */
#include "core/text/snippet_expander.h"

#include <atomic>

#include <gtest/gtest.h>

#include "platform/json/json_date.h"
#include "platform/text/utf16_range.h"

namespace velmar {
namespace {

using platform::Utf16Range;
using Mode = Snippet::Mode;
using Ranges = std::vector<Utf16Range>;

// Sunday 30 March 2025, 01:30 in Prague (00:30 UTC), half an hour before the
// clocks go forward.
const auto kNow = platform::dateFromSecondsSince1970(1743294600);

// By default there is no clipboard reader at all, a state resolve has to cope with.
SnippetExpander expander(NormalizationOptions options = {}, SnippetExpander::Clipboard clipboard = {}) {
    return SnippetExpander(options, kNow, std::move(clipboard), "Europe/Prague");
}

// The snippet is enabled and gets a fresh random id unless one is passed. A disabled one has to be
// built directly, as the table in Expand does.
Snippet snippet(std::string trigger, std::string expansion, Mode mode, bool tolerant = true,
                platform::Uuid id = platform::Uuid::random()) {
    return Snippet(id, std::move(trigger), std::move(expansion), mode, true, tolerant);
}

TEST(SnippetExpander, WordTokensNormaliseAndJoin) {
    const auto tokens = SnippetExpander::wordTokens(u"Pošli E-mail, rock’n’roll a Žluťoučký!");
    ASSERT_EQ(tokens.size(), 5u);
    EXPECT_EQ(tokens[0], (SnippetExpander::WordToken{"posli", {0, 5}}));
    // ‹E-mail› takes 6 units, hyphen included, though its normalised form has 5 letters. The š
    // before it counts as one unit, while UTF-8 needs two bytes for it.
    EXPECT_EQ(tokens[1], (SnippetExpander::WordToken{"email", {6, 6}}));
    EXPECT_EQ(tokens[2], (SnippetExpander::WordToken{"rocknroll", {14, 11}}));
    EXPECT_EQ(tokens[4], (SnippetExpander::WordToken{"zlutoucky", {28, 9}}));
    // A lone hyphen or apostrophe separates.
    EXPECT_EQ(SnippetExpander::wordTokens(u"a - b 'c").size(), 3u);
}

TEST(SnippetExpander, TriggerWordsKeepOtherPunctuation) {
    // The hyphen disappears, but the period stays, because triggers are split at white space and
    // not by the token pattern.
    EXPECT_EQ(SnippetExpander::triggerWords("  Moje\tE-mailová  adresa. "),
              (std::vector<std::string>{"moje", "emailova", "adresa."}));
    // Joining marks alone leave no word; expand skips such a trigger.
    EXPECT_TRUE(SnippetExpander::triggerWords(" - ' ’ ").empty());
}

TEST(SnippetExpander, SentenceRanges) {
    // The space after a mark opens the next piece, so {2, 3} is ‹ B;›. The lengths add up to the
    // 13 units of the text.
    EXPECT_EQ(SnippetExpander::sentenceRanges(u"A. B; c! d? e"), (Ranges{{0, 2}, {2, 3}, {5, 3}, {8, 3}, {11, 2}}));
    EXPECT_EQ(SnippetExpander::sentenceRanges(u"Konec."), (Ranges{{0, 6}}));
    EXPECT_TRUE(SnippetExpander::sentenceRanges(u"").empty());
}

// Passes the words as they are, since wordsMatch does no folding. ‹zlutý› and ‹zluta› differ by
// one substitution among 5 characters; counted in bytes they would be two edits apart.
TEST(SnippetExpander, WordsMatchTolerance) {
    struct Row {
        const char* token;
        const char* trigger;
        bool tolerant;
        bool expected;
    };
    // ‹adresy› and ‹odresa› have equal length and differ at positions 0 and 5, so the check after
    // the first difference refuses them.
    const Row rows[] = {
        {"adresu", "adresa", true, true},
        {"adresu", "adresa", false, false},
        {"adresa", "adresa", false, true},
        {"moji", "moje", true, false},        // shorter than 5 characters
        {"2025", "2024", true, false},        // numeric
        {"adresa1", "adresa2", true, false},  // numeric
        {"adresa", "adresa.", true, true},    // a kept period is one edit
        {"adresa", "adresa.", false, false},
        {"adres", "adresa", true, true},    // deletion
        {"adressa", "adresa", true, true},  // insertion
        {"adresy", "odresa", true, false},  // two substitutions
        {"podpsi", "podpis", true, false},  // a swap is two edits
        // Edits count characters, not bytes.
        {"zlutý", "zluta", true, true},
        {"čtvrť", "čtvrt", true, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(SnippetExpander::wordsMatch(row.token, row.trigger, row.tolerant), row.expected)
            << row.token << " / " << row.trigger << " tolerant " << row.tolerant;
    }
}

TEST(SnippetExpander, MatchEndGluesSpelledLetters) {
    const auto tokens = SnippetExpander::wordTokens(u"e mail a pak");
    // The result is the index of the next free token: e and mail are used up, so 2 points at a.
    EXPECT_EQ(SnippetExpander::matchEnd({"email"}, false, tokens, 0), 2u);
    EXPECT_EQ(SnippetExpander::matchEnd({"email", "a"}, false, tokens, 0), 3u);
    // One-letter Czech words are words of their own.
    EXPECT_EQ(SnippetExpander::matchEnd({"apak"}, false, tokens, 2), std::nullopt);
    // An end of 4, the number of tokens, is a full match; the next check wants one word more and
    // gets nothing.
    EXPECT_EQ(SnippetExpander::matchEnd({"a", "pak"}, false, tokens, 2), 4u);
    EXPECT_EQ(SnippetExpander::matchEnd({"a", "pak", "x"}, false, tokens, 2), std::nullopt);
}

struct ExpandCase {
    const char* name;
    std::vector<Snippet> snippets;
    const char* text;
    const char* expected;
    int count;
    // Places in the expected text, not in the input. An emoji takes two units, so the second one
    // in ‹😀 😀› lies at {3, 2}.
    Ranges ranges;
};

TEST(SnippetExpander, Expand) {
    const Snippet podpis = snippet("podpis", "S pozdravem", Mode::standalone);
    const Snippet podpisAnywhere = snippet("podpis", "S pozdravem", Mode::anywhere);
    // In ‹vlož podpis podpis› the trigger stands at 5 and the insertion has 11 units, so the
    // search goes on at 16. The second ‹podpis› has moved to 12 by then and is left, hence a count
    // of 1. In ‹ahoj a konec› K first lands at 7; ‹ahoj› then grows by 5 units and moves that
    // stretch to 12.
    const ExpandCase cases[] = {
        {"standalone sentence", {podpis}, "Díky za zprávu. Podpis.", "Díky za zprávu. S pozdravem", 1, {{16, 11}}},
        {"standalone needs the whole sentence", {podpis}, "Pošli podpis.", "Pošli podpis.", 0, {}},
        {"command word goes too", {podpis}, "Vlož podpis.", "S pozdravem", 1, {{0, 11}}},
        {"command word without diacritics", {podpis}, "vloz podpis!?", "S pozdravem", 1, {{0, 11}}},
        {"semicolon stays", {podpis}, "Podpis; další věta.", "S pozdravem; další věta.", 1, {{0, 11}}},
        {"quote before stays", {podpis}, "Ahoj. „Podpis“", "Ahoj. „S pozdravem“", 1, {{7, 11}}},
        {"every sentence", {podpis}, "Podpis. Ahoj. Podpis", "S pozdravem Ahoj. S pozdravem", 2, {{0, 11}, {18, 11}}},
        {"standalone with a command word in the trigger",
         {snippet("vlož podpis", "X", Mode::standalone)},
         "Vlož podpis.",
         "Vlož podpis.",
         0,
         {}},
        {"anywhere with a command word in the trigger",
         {snippet("vlož podpis", "X", Mode::anywhere)},
         "Vlož podpis.",
         "X.",
         1,
         {{0, 1}}},
        {"anywhere", {podpisAnywhere}, "Napiš podpis a odešli", "Napiš S pozdravem a odešli", 1, {{6, 11}}},
        {"anywhere across a sentence end",
         {snippet("podpis díky", "X", Mode::anywhere)},
         "Ahoj, podpis. Díky!",
         "Ahoj, X!",
         1,
         {{6, 1}}},
        {"anywhere twice", {podpisAnywhere}, "podpis podpis", "S pozdravem S pozdravem", 2, {{0, 11}, {12, 11}}},
        {"resumes after the insertion", {podpisAnywhere}, "vlož podpis podpis", "S pozdravem podpis", 1, {{0, 11}}},
        {"never inside its own insertion",
         {snippet("podpis", "můj podpis", Mode::anywhere)},
         "podpis a podpis",
         "můj podpis a můj podpis",
         2,
         {{0, 10}, {13, 10}}},
        {"hyphenated trigger",
         {snippet("E-mail", "@", Mode::anywhere)},
         "email Email e-mail e mail",
         "@ @ @ @",
         4,
         {{0, 1}, {2, 1}, {4, 1}, {6, 1}}},
        {"diacritics ignored", {podpisAnywhere}, "podpís", "S pozdravem", 1, {{0, 11}}},
        {"one-letter word never glued", {snippet("apak", "X", Mode::anywhere)}, "a pak", "a pak", 0, {}},
        {"tolerant", {snippet("moje adresa", "x@y.cz", Mode::anywhere)}, "moje adresu", "x@y.cz", 1, {{0, 6}}},
        {"exact", {snippet("moje adresa", "x@y.cz", Mode::anywhere, false)}, "moje adresu", "moje adresu", 0, {}},
        {"short words stay exact",
         {snippet("moje adresa", "x@y.cz", Mode::anywhere)},
         "moji adresa",
         "moji adresa",
         0,
         {}},
        {"touching insertions merge", {podpis}, "Podpis.Podpis.", "S pozdravemS pozdravem", 2, {{0, 22}}},
        {"insertion inside an insertion",
         {snippet("podpis", "S pozdravem Jan", Mode::anywhere), snippet("jan", "Jan Novák", Mode::anywhere)},
         "podpis",
         "S pozdravem Jan Novák",
         2,
         {{0, 21}}},
        {"shorter insertion at the start of an insertion",
         {snippet("moje ičo", "IČO 12345678", Mode::anywhere), snippet("ičo", "IČ", Mode::anywhere)},
         "moje ičo",
         "IČ 12345678",
         2,
         {{0, 11}}},
        {"shorter insertion inside an insertion",
         {snippet("podpis", "Jan Novák, tel. číslo", Mode::anywhere), snippet("číslo", "1", Mode::anywhere)},
         "podpis prosím",
         "Jan Novák, tel. 1 prosím",
         2,
         {{0, 17}}},
        {"insertion over the end of an insertion",
         {snippet("ahoj", "Dobrý den", Mode::anywhere), snippet("den a", "X", Mode::anywhere)},
         "ahoj a konec",
         "Dobrý X konec",
         2,
         {{0, 7}}},
        {"later insertion moves earlier ranges",
         {snippet("konec", "K", Mode::anywhere), snippet("ahoj", "Dobrý den", Mode::anywhere)},
         "ahoj a konec",
         "Dobrý den a K",
         2,
         {{0, 9}, {12, 1}}},
        {"ranges count UTF-16 units", {snippet("smajlík", "😀", Mode::anywhere)}, "😀 smajlík", "😀 😀", 1, {{3, 2}}},
        {"disabled",
         {Snippet(platform::Uuid::random(), "podpis", "X", Mode::anywhere, false, true)},
         "podpis",
         "podpis",
         0,
         {}},
        {"blank trigger", {snippet(" \t", "X", Mode::anywhere)}, "a b", "a b", 0, {}},
        {"trigger without a word", {snippet("- '", "X", Mode::anywhere)}, "- '", "- '", 0, {}},
        {"empty text", {podpisAnywhere}, "", "", 0, {}},
    };
    for (const ExpandCase& c : cases) {
        const SnippetResult result = expander().expand(c.text, c.snippets);
        EXPECT_EQ(result.text, c.expected) << c.name;
        EXPECT_EQ(result.count, c.count) << c.name;
        // fired is not compared here; the next test looks at it.
        EXPECT_EQ(result.ranges, c.ranges) << c.name;
    }
}

TEST(SnippetExpander, FiredListsEachSnippetOnceInOrder) {
    const Snippet a = snippet("alfa", "A", Mode::anywhere);
    const Snippet b = snippet("beta", "B", Mode::anywhere);
    const Snippet c = snippet("gama", "C", Mode::anywhere);
    // c finds nothing and stays out. b and a replace twice each, which makes a count of 4 but
    // lists each id once, b first as in the snippet list.
    const SnippetResult result = expander().expand("beta alfa beta alfa", {c, b, a});
    EXPECT_EQ(result.text, "B A B A");
    EXPECT_EQ(result.count, 4);
    EXPECT_EQ(result.fired, (std::vector<platform::Uuid>{b.id, a.id}));
}

TEST(SnippetExpander, LaterSnippetsSeeEarlierInsertions) {
    // ‹Podpis.› first becomes ‹Můj e-mail›, 10 units. The second snippet then swaps the 6 units at
    // 4 for 6 others inside that insertion, so a single stretch of 10 remains.
    const SnippetResult result = expander().expand(
        "Podpis.", {snippet("podpis", "Můj e-mail", Mode::standalone), snippet("email", "x@y.cz", Mode::anywhere)});
    EXPECT_EQ(result.text, "Můj x@y.cz");
    EXPECT_EQ(result.ranges, (Ranges{{0, 10}}));
}

TEST(SnippetExpander, ResolvePlaceholders) {
    struct Row {
        const char* expansion;
        const char* expected;
    };
    // {jméno} fits the placeholder pattern but its name is unknown, while {datum+x}, {datum+} and
    // {} do not fit at all; both kinds stay as written. {date-30} counts back from 30 March and
    // lands on 28 February.
    const Row rows[] = {
        {"Dnes je {datum}.", "Dnes je 30. 3. 2025."},
        {"{ Datum + 1 }", "31. 3. 2025"},
        {"{date-30}", "28. 2. 2025"},
        {"{den}, {den-1}, {weekday+1}", "neděle, sobota, pondělí"},
        {"{rok} {YEAR+2}", "2025 2025"},
        // The offset moves the day, not the time: the wall clock survives the change of clocks.
        {"{čas} {cas+1} {time}", "1:30 1:30 1:30"},
        {"{jméno} {datum+x} {datum+} {}", "{jméno} {datum+x} {datum+} {}"},
        {"{datum+99999999999999999999}", "30. 3. 2025"},  // beyond 64 bits: no offset
        {"{datum+9999999999}", "30. 3. 2025"},            // beyond the calendar: today
        {"{datum+\t1}", "30. 3. 2025"},                   // only spaces are dropped
        {"{ datum - 1 }{datum}", "29. 3. 202530. 3. 2025"},
        {"bez závorek", "bez závorek"},
        {"{datum", "{datum"},
    };
    const SnippetExpander e = expander();
    for (const Row& row : rows) EXPECT_EQ(e.resolve(row.expansion), row.expected) << row.expansion;
}

TEST(SnippetExpander, ResolveUsesTheOptionsAndTheTimeZone) {
    NormalizationOptions options;
    options.timeStyle = NormalizationOptions::TimeStyle::padded;
    options.dateStyle = NormalizationOptions::DateStyle::monthWord;
    EXPECT_EQ(expander(options).resolve("{datum} v {čas}"), "30. března 2025 v 01:30");
    // New York is four hours behind UTC at this instant, so 00:30 UTC is still 20:30 on Saturday
    // 29 March. Day, weekday and time must all follow the zone.
    const SnippetExpander newYork(NormalizationOptions{}, kNow, {}, "America/New_York");
    EXPECT_EQ(newYork.resolve("{den} {datum} {čas}"), "sobota 29. 3. 2025 20:30");
}

TEST(SnippetExpander, ResolveYearOfTheShiftedDay) {
    // 31 December 2025, 12:00 UTC.
    const SnippetExpander e(NormalizationOptions{}, platform::dateFromSecondsSince1970(1767182400), {}, "UTC");
    // One day on is 1 January 2026, so the year changes too.
    EXPECT_EQ(e.resolve("{rok} {rok+1}"), "2025 2026");
}

TEST(SnippetExpander, ResolveClipboard) {
    // Declared before the expander, since the reader holds a reference to it.
    std::atomic<int> calls = 0;
    const SnippetExpander full = expander({}, [&]() -> std::optional<std::string> {
        ++calls;
        return "obsah";
    });
    EXPECT_EQ(full.resolve("[{schránka}|{Schranka}|{clipboard}]"), "[obsah|obsah|obsah]");
    // Unlike the days, the clipboard answer is not kept within one resolve, so three placeholders
    // mean three calls.
    EXPECT_EQ(calls, 3);
    const SnippetExpander empty = expander({}, [] { return std::nullopt; });
    EXPECT_EQ(empty.resolve("[{schránka}]"), "[]");
    EXPECT_EQ(expander().resolve("[{clipboard}]"), "[]");  // no reader at all
}

TEST(SnippetExpander, ExpandResolvesEveryOccurrence) {
    int calls = 0;
    const SnippetExpander e = expander({}, [&]() -> std::optional<std::string> { return std::to_string(++calls); });
    const SnippetResult result = e.expand("vlož text a pak text", {snippet("text", "{schránka}", Mode::anywhere)});
    // The first hit covers 0 to 9, command word included, and leaves ‹1 a pak text›. The search
    // goes on at 5 + 1 = 6 and meets the second ‹text› at 8. Each hit resolves the expansion anew,
    // so the counter gives 1 and then 2.
    EXPECT_EQ(result.text, "1 a pak 2");
    EXPECT_EQ(result.ranges, (Ranges{{0, 1}, {8, 1}}));
}

}  // namespace
}  // namespace velmar
