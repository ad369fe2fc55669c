// Dictionary correction of one dictation against the shipped Czech language
// pack plus a large personal dictionary: the work done after every dictation.
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/text/correction_dictionary.h"
#include "core/text/czech_language_pack.h"
#include "platform/text/text.h"

namespace {

using velmar::DictionaryEntry;

// About 200 words of office and developer dictation with a few misheard terms.
constexpr const char* kDictation =
    "Ahoj Petře, posílám ti shrnutí včerejší porady. Dohodli jsme se, že nová verze aplikace vyjde "
    "do konce měsíce a že ji nasadíme nejdřív na testovací prostředí. Kód je na gitchab v samostatné "
    "větvi, pull request jsem ti přiřadil ke kontrole. Prosím projdi hlavně změny v přihlašování, "
    "protože jsme přešli na nový způsob ověřování přes ó aut a nejsem si jistý nastavením tokenů. "
    "Data ukládáme do databáze a zálohy běží každou noc na ej dablju es. Pavel Dvořák slíbil, "
    "že do pátku dodělá dokumentaci a pošle ji kolegům z podpory, kteří ji zveřejní na webu. "
    "Zákazník z Brna se ptal na cenu rozšíření, takže jsem mu poslal nabídku v pé dé ef a kopii dal "
    "do sdílené složky. Ve čtvrtek máme schůzku s vedením, připrav si prosím krátkou prezentaci v "
    "pauerpoint, stačí pět nebo šest snímků s hlavními čísly. Jana Nováková se ptala, jestli by šlo "
    "přidat export do tabulky, to bych nechal na další sprint. Kdyby něco, napiš mi nebo zavolej, "
    "odpoledne jsem v kanceláři. Ještě jedna věc, nezapomeň prosím aktualizovat integraci s čet "
    "džípítí, protože stará verze rozhraní přestane fungovat. Díky a měj se hezky, Martin.";

// A deterministic dictionary of made-up names and terms, each with two
// misheard forms, spread over first letters and lengths like a real one.
std::vector<DictionaryEntry> madeUpEntries(int count, DictionaryEntry::Source source, unsigned seed) {
    const char* syllables[] = {"ka", "ro", "mi", "ne", "tu", "la", "vo", "de", "ši", "po", "za",
                               "bre", "ják", "lov", "hor", "stan", "ček", "mír", "ves", "kol", "tin", "dal"};
    // The standard fixes the output sequence of mt19937, and the code takes plain remainders of
    // it, so a seed gives the same words with any standard library.
    std::mt19937 random(seed);
    auto syllable = [&] { return std::string(syllables[random() % std::size(syllables)]); };
    std::vector<DictionaryEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    // Words are not checked for repeats. The 22 syllables make only 484 pairs, and about a third
    // of the entries have two syllables, so a large count is bound to bring duplicates.
    for (int i = 0; i < count; ++i) {
        std::string word;
        // The remainder is 0, 1 or 2, so a word has two to four syllables: a draw of 7 leaves 1
        // and gives three.
        const int syllableCount = 2 + static_cast<int>(random() % 3);
        for (int k = 0; k < syllableCount; ++k) word += syllable();
        // This form is the word with one more syllable, such as "karo" and "karomi", so the
        // correct word is always a prefix of it.
        const std::string misheard = word + syllable();
        const std::string split = word.substr(0, 2) + " " + word.substr(2);
        // Only the term itself is capitalised; the aliases were derived from the lower-case word
        // and stay that way. The id is random, so ids differ between runs although the words do
        // not.
        entries.emplace_back(platform::Uuid::random(), platform::text::capitalizedFirst(word),
                             std::vector<std::string>{misheard, split}, "personal", source, 0, 0, 1.0, 0,
                             std::nullopt, true);
    }
    return entries;
}

// The user's entries first, then the pack's, as the dictionary store hands them out.
const std::vector<DictionaryEntry>& allEntries() {
    // The library may call a benchmark function several times while it settles on an iteration
    // count; the static keeps the list from being rebuilt each time.
    static const std::vector<DictionaryEntry> entries = [] {
        std::vector<DictionaryEntry> out = madeUpEntries(500, DictionaryEntry::Source::manual, 2025);
        for (auto& entry : velmar::CzechLanguagePack::bundled().entries()) out.push_back(std::move(entry));
        return out;
    }();
    return entries;
}

// The largest pack the format allows: 5000 terms, every one with aliases.
const std::vector<DictionaryEntry>& fullPackEntries() {
    static const std::vector<DictionaryEntry> entries = [] {
        // Same count and seed as in allEntries, so the 500 personal words match and the two
        // benchmarks differ only in the pack behind them.
        std::vector<DictionaryEntry> out = madeUpEntries(500, DictionaryEntry::Source::manual, 2025);
        // The range-for keeps the returned vector alive until the loop ends, so its entries can be
        // moved out. With the personal ones this makes 5500.
        for (auto& entry : madeUpEntries(5000, DictionaryEntry::Source::globalCzech, 7)) out.push_back(std::move(entry));
        return out;
    }();
    return entries;
}

// The entries are passed to apply in every iteration, so whatever it does to prepare them is part
// of the measured time, not only the search through the text.
void run(benchmark::State& state, const std::vector<DictionaryEntry>& entries) {
    const velmar::CorrectionDictionary dictionary(true);
    int count = 0;
    for (auto _ : state) {
        auto result = dictionary.apply(kDictation, entries);
        // Each iteration has the same input, so the last count stands for all of them. A count of
        // zero would show that nothing was corrected and the timing says little.
        count = result.count;
        benchmark::DoNotOptimize(result);
    }
    state.counters["entries"] = static_cast<double>(entries.size());
    state.counters["replacements"] = count;
}

// The argument is evaluated before run starts, so building the list stays outside the timed loop.
void BM_CorrectionDictionaryApply(benchmark::State& state) { run(state, allEntries()); }
BENCHMARK(BM_CorrectionDictionaryApply)->Unit(benchmark::kMicrosecond);

// Compare with the benchmark above through the "entries" counter to see how the time grows with
// the dictionary.
void BM_CorrectionDictionaryApplyFullPack(benchmark::State& state) { run(state, fullPackEntries()); }
BENCHMARK(BM_CorrectionDictionaryApplyFullPack)->Unit(benchmark::kMicrosecond);

}  // namespace
