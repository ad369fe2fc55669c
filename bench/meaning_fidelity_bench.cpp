// The polish guard over a dictation and a sound rewrite of it: the cost every language-model
// answer pays before it may be typed, for a short dictation and for a long one.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "speech/polish/meaning_fidelity.h"

namespace {

// Dictated sentences as the engines get them, and the rewrite a careful model gives: fillers
// dropped, spoken forms written out, a word moved, commas added.
const std::vector<std::pair<std::string, std::string>>& sentences() {
    // In each pair the dictated sentence comes first and its rewrite second; dictationOf unpacks
    // them in that order, and BM_PreservesMeaning gives up with an error if the guard refuses the
    // joined text.
    static const std::vector<std::pair<std::string, std::string>> all{
        {"No zejtra přijdu do kanceláře o něco později, protože mám ráno doktora.",
         "Zítra přijdu do kanceláře o něco později, protože mám ráno doktora."},
        {"Petr říkal že ty podklady pošle do pátku ale já bych to radši viděl dřív.",
         "Petr říkal, že ty podklady pošle do pátku, ale já bych to radši viděl dřív."},
        {"To je dobrý nápad myslím.", "Myslím, že je to dobrý nápad."},
        {"Celej tejden jsme řešili rozpočet na příští rok a pořád nemáme hotovo.",
         "Celý týden jsme řešili rozpočet na příští rok a pořád nemáme hotovo."},
        {"Prosím připravte si na poradu seznam úkolů které vám ještě zbývají.",
         "Prosím, připravte si na poradu seznam úkolů, které vám ještě zbývají."},
        {"Jako vlastně bysme mohli zkusit tu novou verzi nasadit už ve středu.",
         "Mohli bychom zkusit tu novou verzi nasadit už ve středu."},
        {"Zavolej Markovi že se sejdeme u hlavního vchodu v sedm.",
         "Zavolej Markovi, že se sejdeme u hlavního vchodu v sedm."},
        {"Mejl od klienta přišel včera večer a odpověď chce do konce týdne.",
         "E-mail od klienta přišel včera večer a odpověď chce do konce týdne."},
        {"Dyť jsem ti to říkal minule, ta smlouva se musí podepsat oběma stranami.",
         "Vždyť jsem ti to říkal minule, ta smlouva se musí podepsat oběma stranami."},
        {"Kup prosím mléko chleba máslo a nějaký ovoce na víkend.",
         "Kup prosím mléko, chleba, máslo a nějaké ovoce na víkend."},
        {"Hele nevím jestli to stihneme protože Jana je nemocná a Tomáš má dovolenou.",
         "Nevím, jestli to stihneme, protože Jana je nemocná a Tomáš má dovolenou."},
        {"Výsledky testů ukázaly že aplikace běží rychleji než loni.",
         "Výsledky testů ukázaly, že aplikace běží rychleji než loni."},
    };
    return all;
}

// Joins whole pairs, so both texts always hold the same sentences in the same order. The length is
// therefore a minimum: asked for 20 words, it adds the 12-word first sentence, then the 15-word
// second, and stops at 27.
std::pair<std::string, std::string> dictationOf(std::size_t words) {
    std::string from;
    std::string to;
    std::size_t count = 0;
    for (std::size_t k = 0; count < words; ++k) {
        // The index wraps, so long dictations repeat sentences. One pass over the table gives 134
        // words; a request for 200 ends six sentences into the second pass, at 201.
        const auto& [said, written] = sentences()[k % sentences().size()];
        from += (from.empty() ? "" : " ") + said;
        to += (to.empty() ? "" : " ") + written;
        // Words are counted in the dictated side only, as spaces plus one: 11 spaces in the first
        // sentence make 12 words. This relies on single spaces within a sentence and none at its
        // ends.
        for (char c : said) count += c == ' ';
        ++count;
    }
    return {from, to};
}

void BM_PreservesMeaning(benchmark::State& state) {
    const auto [from, to] = dictationOf(static_cast<std::size_t>(state.range(0)));
    // Checked once before timing, so a refusal shows up as an error and not as a plausible time.
    // After SkipWithError the loop below runs no iterations, so no return is needed.
    if (!velmar::MeaningFidelity::preservesMeaning(from, to)) state.SkipWithError("the sound rewrite was refused");
    for (auto _ : state) benchmark::DoNotOptimize(velmar::MeaningFidelity::preservesMeaning(from, to));
}
// The arguments are the minimum word counts passed to dictationOf.
BENCHMARK(BM_PreservesMeaning)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
