/*
 * Times the Czech normalizer on one shared dictation at three depths: the full pass, the tokenizer
 * alone and the collapsing of corrections alone. The first two read the raw text, while the third
 * reads text that has already been normalized. Their inputs therefore differ, and the three times
 * do not simply add up.
 */
#include <string>

#include <benchmark/benchmark.h>

#include "core/text/czech_normalizer.h"
#include "platform/text/text.h"

namespace {

// A dictation of about 200 words, dense with spoken numbers, times and dates.
const std::string& dictation() {
    // Besides numbers both spelled out and in digits, the text holds self-corrections such as "ne,
    // počkej", "teda ne" and "pardon". Changing it shifts the results of all three benchmarks.
    static const std::string text =
        "Ahoj Petře, posílám shrnutí z porady. Sejdeme se v pondělí dvacátého pátého října ve čtvrt na osm "
        "ráno, ne, počkej, v půl deváté, v zasedačce ve třetím patře. Přijde dvanáct lidí a porada potrvá "
        "od devíti do jedenácti. Rozpočet na projekt je dvacet pět tisíc korun, z toho pět až deset procent "
        "půjde na rezervu a tři celé pět procenta na poplatky. Faktura číslo 123-45/2024 byla splatná "
        "šestnáctého září dva tisíce dvacet pět, teda ne 17. 9. 2025, a zaplatili jsme dvanáct a půl tisíce. "
        "Objednávka na sto dvacet tři kusů přijde dne dvacet dvanáct, doprava stojí tři sta padesát korun. "
        "Když budeš mít dotaz, zavolej mi na plus čtyři sta dvacet sedm set sedmdesát sedm sto dvacet tři "
        "čtyři sta padesát šest, nejlépe ve dvě odpoledne nebo večer kolem osmé. Prezentace má čtyřicet dva "
        "stran a osm bodů, schůzka s klientem je v 9:30, pardon, v 10:00 a oběd v jednu. Ve čtvrtek "
        "prvního listopadu začínáme o půl třetí, zhruba na dvě a půl hodiny, a v pátek třináctého máme "
        "uzávěrku do půlnoci. Loni jsme měli 12500 zákazníků, letos jich čekáme o dvacet procent víc, tedy "
        "zhruba patnáct tisíc. Telefon do kanceláře je 777123456. Díky a měj se, ozvu se zítra v osm "
        "patnáct.";
    return text;
}

void BM_NormalizeDictation(benchmark::State& state) {
    const velmar::CzechNormalizer normalizer;
    const std::string& text = dictation();
    // Tables and patterns are built once per process, not per call.
    benchmark::DoNotOptimize(normalizer.normalize(text));
    for (auto _ : state) {
        // The result is created and destroyed inside the iteration, so its allocation and release
        // are part of the time.
        std::string result = normalizer.normalize(text);
        benchmark::DoNotOptimize(result);
    }
    // Counted after the loop, so it adds nothing to the time; it lets a reader work out the cost
    // per word.
    state.counters["words"] = static_cast<double>(platform::text::words(text).size());
}
BENCHMARK(BM_NormalizeDictation)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_TokenizeDictation(benchmark::State& state) {
    const std::string& text = dictation();
    for (auto _ : state) {
        auto tokens = velmar::CzechNormalizer::tokenize(text);
        benchmark::DoNotOptimize(tokens);
    }
}
BENCHMARK(BM_TokenizeDictation)->Unit(benchmark::kMicrosecond);

void BM_CollapseCorrections(benchmark::State& state) {
    // Normalizing happens once, ahead of the loop, so that only the collapse is measured.
    const std::string text = velmar::CzechNormalizer().normalize(dictation());
    for (auto _ : state) {
        std::string result = velmar::CzechNormalizer::collapseCorrections(text);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CollapseCorrections)->Unit(benchmark::kMicrosecond);

}  // namespace
