/*
 * Runs the whole clean-up on short Czech texts and compares the polished text, the counts and the
 * self-correction flag. Small helpers build an engine with a fixed clock, time zone and clipboard,
 * so that dates and clipboard insertions have known results. Several tests depend on the order of
 * the stages: a dictionary correction can supply a snippet's trigger, and digits inserted by a
 * snippet must pass the normaliser unchanged. The last test compares the flag with the cue pattern
 * itself on pseudo-random texts.
 */
#include "core/text/fast_polish_engine.h"

#include <chrono>
#include <random>

#include <gtest/gtest.h>

#include "core/text/czech_normalizer.h"
#include "core/text/filler_remover.h"
#include "core/text/regex_cache.h"
#include "platform/json/json_date.h"

namespace velmar {
namespace {

// Wednesday 1 January 2025, 10:00 in Prague.
const auto kNow = platform::dateFromSecondsSince1970(1735722000);

FastPolishEngine engine(std::vector<Snippet> snippets = {}, NormalizationOptions options = {},
                        std::vector<std::string> fillers = {}, bool czenglish = true) {
    // Fuzzy dictionary matching is on throughout, and the clipboard returns the word ‹schránka›.
    return FastPolishEngine(
        options, std::move(snippets), true, czenglish, std::move(fillers), kNow,
        [] { return std::optional<std::string>("schránka"); }, "Europe/Prague");
}

// The id is random, so a test that checks which snippets fired compares with the id of the snippet
// it built.
Snippet snippet(std::string trigger, std::string expansion) {
    return Snippet(platform::Uuid::random(), std::move(trigger), std::move(expansion), Snippet::Mode::anywhere, true,
                   true);
}

DictionaryEntry entry(std::string canonical, std::vector<std::string> aliases) {
    return DictionaryEntry(platform::Uuid::random(), std::move(canonical), std::move(aliases), "term",
                           DictionaryEntry::Source::manual, 0, 0, 1.0, 1.0, std::nullopt, true);
}

TEST(PolishMode, RawValuesTitlesAndJson) {
    ASSERT_EQ(allCases<PolishMode>().size(), 2u);
    EXPECT_EQ(allCases<PolishMode>()[0], PolishMode::fast);
    EXPECT_EQ(allCases<PolishMode>()[1], PolishMode::smart);
    EXPECT_EQ(rawValue(PolishMode::fast), "fast");
    EXPECT_EQ(id(PolishMode::smart), "smart");
    EXPECT_EQ(title(PolishMode::fast), "FAST");
    EXPECT_EQ(title(PolishMode::smart), "SMART");
    EXPECT_EQ(fromRaw<PolishMode>("smart"), PolishMode::smart);
    // The title of a mode is not its raw value: "SMART" is shown but cannot be read back.
    EXPECT_EQ(fromRaw<PolishMode>("SMART"), std::nullopt);
    EXPECT_EQ(nlohmann::json(PolishMode::smart), "smart");
    EXPECT_EQ(nlohmann::json("fast").get<PolishMode>(), PolishMode::fast);
    // An unknown mode throws; it does not fall back to fast.
    EXPECT_THROW(nlohmann::json("quick").get<PolishMode>(), nlohmann::json::exception);
}

TEST(FastPolishEngine, EmptyText) {
    // Comparing with a default result also checks that the counts are zero, no snippet is listed
    // and the flag is off.
    EXPECT_EQ(engine({snippet("podpis", "X")}).polish("", {}), FastPolishResult{});
    EXPECT_EQ(engine().polish(" \n ", {}), FastPolishResult{});
}

TEST(FastPolishEngine, Stages) {
    struct Row {
        const char* input;
        const char* expected;
        bool unresolved;
    };
    // Only a text that began with ‹hele› gets its capital back from the engine, so ‹Ehm, tohle›
    // stays lower-case. ‹Heleno› and ‹Ehmotný› are kept because a comma or a blank must follow the
    // hesitation. In the longest chain nine weekdays shrink to five, three and then two, and the
    // passes end with a cue still in the text. The flag reports a cue word, not a proven
    // correction: ‹Oprava auta› sets it too.
    const Row rows[] = {
        {"Hele, tohle je test", "Tohle je test", false},
        {"hele tohle je test", "Tohle je test", false},
        {"Ehm, tohle je test", "tohle je test", false},
        {"eh tohle je test", "tohle je test", false},
        {"Heleno, pojď sem", "Heleno, pojď sem", false},
        {"Ehmotný svět", "Ehmotný svět", false},
        {"Přijdu ve středu, teda ne, ve čtvrtek.", "Přijdu ve čtvrtek.", false},
        {"Přijdu v pondělí ne, počkej v úterý.", "Přijdu v úterý.", false},
        {"Přijdu ve středu, teda ne, ve čtvrtek, vlastně v pátek, pardon, v sobotu.", "Přijdu v sobotu.", false},
        // A pass resolves every other link of a chain, so three passes resolve up to seven.
        {"Přijdu ve středu, teda ne, ve čtvrtek, vlastně v pátek, pardon, v sobotu, oprava, v neděli.",
         "Přijdu v neděli.", false},
        {"Přijdu ve středu, teda ne, ve čtvrtek, teda ne, v pátek, teda ne, v sobotu, teda ne, v neděli, teda ne, "
         "v pondělí, teda ne, v úterý, teda ne, ve středu, teda ne, ve čtvrtek.",
         "Přijdu ve středu, teda ne, ve čtvrtek.", true},
        {"Pošlu to zítra, teda ne, pozítří.", "Pošlu to zítra, teda ne, pozítří.", true},
        {"Tak teda jo.", "Tak teda jo.", true},
        {"Oprava auta stojí hodně.", "Oprava auta stojí hodně.", true},
        {"Tedaxe není slovo.", "Tedaxe není slovo.", false},
        {"Zaplatím dvacet pět korun.", "Zaplatím 25 Kč.", false},
        {"senk jů za dedlajn", "thank you za deadline", false},
        {"  Ahoj  \t světe  ", "Ahoj světe", false},
    };
    for (const Row& row : rows) {
        const FastPolishResult result = engine().polish(row.input, {});
        EXPECT_EQ(result.text, row.expected) << row.input;
        EXPECT_EQ(result.unresolvedSelfCorrection, row.unresolved) << row.input;
    }
}

TEST(FastPolishEngine, SwitchesAndPersonalFillers) {
    EXPECT_EQ(engine({}, {}, {}, false).polish("senk jů", {}).text, "senk jů");
    // The capital of ‹To› does not come from the engine's own step for ‹hele›, as this text begins
    // with another filler.
    EXPECT_EQ(engine({}, {}, {"jakoby"}).polish("Jakoby to nevím, jakoby, přesně.", {}).text, "To nevím, přesně.");
    NormalizationOptions off;
    off.enabled = false;
    EXPECT_EQ(engine({}, off).polish("Zaplatím dvacet pět korun.", {}).text, "Zaplatím dvacet pět korun.");
    // Runs of spaces and tabs become one space; line breaks stay.
    EXPECT_EQ(engine({}, off).polish("Ahoj  \t světe.\n\nDalší   věta.", {}).text, "Ahoj světe.\n\nDalší věta.");
}

// Ill-formed UTF-8 is repaired before the first stage, so every stage cuts
// the text where it measured it.
TEST(FastPolishEngine, IllFormedUtf8BecomesReplacementCharacters) {
    const std::vector<DictionaryEntry> entries{entry("Kubernetes", {"kubernetis"})};
    // In the first row the replacement character directly follows ‹hele›, so the hesitation
    // pattern does not match. In the second ‹hele› is removed, and the capital goes to ‹ř›. The
    // third holds three bytes of an encoded surrogate, which become three replacement characters,
    // and a cut-off sequence at the end, which becomes one.
    const std::pair<std::string, std::string> rows[] = {
        // Nothing was removed, so no capital is raised.
        {"hele\x80 tady", "hele\uFFFD tady"},
        {"hele, ř\xC0\xAF jakoby", "Ř\uFFFD\uFFFD"},
        {"Jakoby\xED\xA0\x80 dvacet pět korun v kubernetis\xF0\x9F\x98", "\uFFFD\uFFFD\uFFFD 25 Kč v Kubernetes\uFFFD"},
    };
    for (const auto& [input, expected] : rows) {
        // The input is printed with escapes, since its raw bytes would not be readable in a
        // message.
        EXPECT_EQ(engine({}, {}, {"jakoby"}).polish(input, entries).text, expected) << testing::PrintToString(input);
    }
}

// Long runs of blanks and line breaks, as a stuck key or a recogniser may
// leave them, cost milliseconds: no stage backtracks over a run.
TEST(FastPolishEngine, LongRunsOfBlanksStayFast) {
    const std::string blanks(2000, ' ');
    const std::string lineFeeds(2000, '\n');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FillerRemover::remove({"jakoby"}, "Ahoj" + blanks + "světe" + blanks), "Ahoj světe");
    // A pattern that started again at each of 10000 blanks and ran to the end of the run would
    // take about 50 million steps.
    EXPECT_EQ(CzechNormalizer(NormalizationOptions()).normalize("dvacet pět" + std::string(10000, ' ')), "25");
    const FastPolishEngine polisher = engine({}, {}, {"jakoby"});
    EXPECT_EQ(polisher.polish("Ahoj" + blanks + "světe", {}).text, "Ahoj světe");
    // The line breaks between the words stay; those before the filler go, because its removal
    // leaves them at the end.
    EXPECT_EQ(polisher.polish("Ahoj" + lineFeeds + "světe" + lineFeeds + "jakoby", {}).text,
              "Ahoj" + lineFeeds + "světe");
    // The limit covers all the calls above together, measured on a clock that is never set back.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(FastPolishEngine, DictionaryCorrectionsComeFirst) {
    const std::vector<DictionaryEntry> entries{entry("Kubernetes", {"kubernetis"})};
    const FastPolishResult result = engine().polish("Nasadíme to do kubernetis a kubernetis.", entries);
    EXPECT_EQ(result.text, "Nasadíme to do Kubernetes a Kubernetes.");
    // The count is of replacements, not of entries: one entry is applied twice.
    EXPECT_EQ(result.dictionaryCorrections, 2);
    // A snippet sees the corrected text.
    const Snippet k = snippet("Kubernetes", "K8s");
    // The dictated word is not the trigger, so the snippet can fire only after the correction.
    EXPECT_EQ(engine({k}).polish("Spusť kubernetis", entries).text, "Spusť K8s");
}

TEST(FastPolishEngine, SnippetDigitsSurviveTheNormaliser) {
    const Snippet ico = snippet("moje ičo", "IČO 12345678, faktura 12/2025 ze dne 2024-05-01");
    const Snippet today = snippet("dnešní datum", "{datum}");
    // The trigger is found in another case, ‹moje IČO›. The digit runs of both insertions are
    // hidden behind markers while the dictated amount becomes ‹12 500 Kč›, and are then put back.
    // The date follows from the fixed clock.
    const FastPolishResult result =
        engine({ico, today}).polish("Pošli moje IČO a dvanáct tisíc pět set korun, dnešní datum.", {});
    EXPECT_EQ(result.text, "Pošli IČO 12345678, faktura 12/2025 ze dne 2024-05-01 a 12 500 Kč, 1. 1. 2025.");
    EXPECT_EQ(result.snippetCount, 2);
    EXPECT_EQ(result.snippetIDs, (std::vector<platform::Uuid>{ico.id, today.id}));

    // Masked and restored also with the normaliser off.
    NormalizationOptions off;
    off.enabled = false;
    // With normalisation off the markers must still be replaced, or they would remain in the text.
    EXPECT_EQ(engine({ico}, off).polish("moje ičo", {}).text, "IČO 12345678, faktura 12/2025 ze dne 2024-05-01");
    // The dictated number is normalised where no snippet stands.
    EXPECT_EQ(engine({ico}).polish("Telefon 777123456, moje ičo.", {}).text,
              "Telefon 777 123 456, IČO 12345678, faktura 12/2025 ze dne 2024-05-01.");
}

TEST(FastPolishEngine, SnippetsFiringInsideAnInsertionKeepItsDigits) {
    // The later triggers stand in the first snippet's expansion.
    const Snippet ico = snippet("moje ičo", "IČO 12345678, faktura 12/2025 ze dne 2024-05-01");
    EXPECT_EQ(engine({ico, snippet("ičo", "IČ")}).polish("moje ičo", {}).text,
              "IČ 12345678, faktura 12/2025 ze dne 2024-05-01");
    // The dictated number after the shortened insertion is still normalised.
    EXPECT_EQ(engine({ico, snippet("faktura", "fa")}).polish("moje ičo a 123456", {}).text,
              "IČO 12345678, fa 12/2025 ze dne 2024-05-01 a 123 456");
}

TEST(FastPolishEngine, ClipboardAndHeleTogether) {
    const FastPolishResult result = engine({snippet("vlož schránku", "{schránka}")}).polish("Hele, vlož schránku", {});
    // The capital is restored after the snippets were expanded, so it falls on the clipboard's
    // text.
    EXPECT_EQ(result.text, "Schránka");
    EXPECT_EQ(result.snippetCount, 1);
}

// The flag is whether the cue pattern matches the polished text, also where
// a cheap test spares the pattern the text.
TEST(FastPolishEngine, UnresolvedSelfCorrectionIsTheCuePatternOnTheResult) {
    // The pieces mix cues with near misses such as ‹tedy› and ‹opravář›. The long s and the Kelvin
    // sign equal s and k when case is ignored, so a cheap test that overlooked them would disagree
    // with the pattern.
    const char* pieces[] = {"teda", "Teda ne", "ne, počkej", "NE POČKEJ", "vlastně", "vlaſtně", "po\u010D\u212Aej",
                            "oprava", "pardon", "respektive", "ne myslel jsem", "nebo spíš", "tedy", "opravář",
                            "ve středu", "v pátek", "ahoj", "je", "to", "ne", ",", "."};
    // The fixed seed gives the same 300 texts on each run, so a failure can be repeated.
    std::mt19937 random(5);
    auto cue = RegexCache::shared().regex(FastPolishEngine::selfCorrectionCuePattern);
    const FastPolishEngine fast = engine();
    int unresolved = 0;
    for (int round = 0; round < 300; ++round) {
        std::string text;
        for (std::size_t k = 1 + random() % 6; k > 0; --k) text += std::string(text.empty() ? "" : " ") + pieces[random() % std::size(pieces)];
        const FastPolishResult result = fast.polish(text, {});
        // The pattern is run here directly on the polished text, whereas the engine first looks
        // for the literal cue words. A cue missed by that first look shows up as a difference.
        EXPECT_EQ(result.unresolvedSelfCorrection, cue->found(std::string_view(result.text))) << text;
        unresolved += result.unresolvedSelfCorrection ? 1 : 0;
    }
    // Both outcomes must occur; otherwise a flag that never changed could pass the comparison.
    EXPECT_GT(unresolved, 0);
    EXPECT_LT(unresolved, 300);
}

}  // namespace
}  // namespace velmar
