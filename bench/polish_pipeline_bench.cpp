// One final transcript through the whole text pipeline in the order the
// dictation controller drives it: sentences, the joined and tidied text, the
// fast polish, paragraphs and the e-mail layout. The dictionary holds the
// shipped language pack and 500 personal entries, and 50 snippets are tried.
#include <algorithm>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/policies/dictation_style.h"
#include "core/text/czech_language_pack.h"
#include "core/text/email_layout.h"
#include "core/text/fast_polish_engine.h"
#include "core/text/paragraph_splitter.h"
#include "core/text/sentence_assembler.h"
#include "platform/json/json_date.h"
#include "platform/text/text.h"

namespace {

using velmar::DictionaryEntry;
using velmar::Snippet;
using velmar::TranscriptSegment;

// About 200 words of an e-mail as a recogniser delivers it: timed pieces with
// seams inside sentences, pauses, numbers, a self-correction and terms.
const std::vector<TranscriptSegment>& segments() {
    static const std::vector<TranscriptSegment> pieces = [] {
        const char* texts[] = {
            "Ahoj Petře, posílám ti shrnutí z dnešní porady.",
            "Termín odevzdání prvního modulu je dvacátého pátého října",
            "Protože klient chce vidět demo ještě před koncem měsíce.",
            "Rozpočet na celý projekt je dvacet pět tisíc korun",
            "A z toho asi deset procent půjde na testování.",
            "Nasadíme to ehm na kubernetis ve středu, teda ne, ve čtvrtek",
            "Hned ráno v devět hodin.",
            "Tým z data lab slíbil, že připraví nová data",
            "Ale zatím nemáme potvrzený přístup k serveru.",
            "Kromě toho musíme vyřešit dedlajn pro dokumentaci",
            "Která je je pořád rozepsaná a chybí v ní návod k instalaci.",
            "Nikdo jakoby neví, kdo ji má na starosti a kdo ji dokončí.",
            "Navrhuji, abychom si to rozdělili podle kapitol",
            "A každý vzal jednu až dvě kapitoly do pátku.",
            "Zápis z porady najdeš na wiki, kde je i seznam úkolů",
            "S termíny a jmény lidí, kteří je mají na starosti.",
            "Mimochodem, příští porada bude v pondělí ve dvě odpoledne",
            "V zasedačce ve třetím patře.",
            "Kdybys měl dotaz, napiš mi na moje adresa",
            "Nebo zavolej, jsem k zastižení celý den až do večera.",
            "Ještě prosím zkontroluj rozpočet na licence",
            "Protože se nám zvedla cena o patnáct procent.",
            "Díky moc za pomoc a s přáním hezkého dne: Jan.",
        };
        std::vector<TranscriptSegment> out;
        double t = 0.3;
        int i = 0;
        for (const char* text : texts) {
            const double length = 0.35 * static_cast<double>(platform::text::words(text).size());
            out.push_back({text, t, t + length});
            // Every fifth seam is a long pause, the others a breath.
            t += length + (++i % 5 == 0 ? 2.2 : 0.25);
        }
        return out;
    }();
    return pieces;
}

// Pronounceable made-up names, so that personal terms look like real ones
// and never collide with the dictation's words.
std::string madeUpName(int n) {
    static const char* syllables[] = {"ka",  "ro",  "vel", "mar", "tin", "so",  "dex", "li",
                                      "por", "zen", "qua", "fi",  "nor", "bex", "ul",  "tra"};
    std::string name;
    for (int k = 0; k < 3; ++k) {
        name += syllables[n % 16];
        n /= 16;
    }
    return name;
}

std::vector<DictionaryEntry> entries() {
    std::vector<DictionaryEntry> all = velmar::CzechLanguagePack::bundled().entries();
    const std::size_t pack = all.size();
    auto personal = [](std::string canonical, std::vector<std::string> aliases) {
        return DictionaryEntry(platform::Uuid::random(), std::move(canonical), std::move(aliases), "personal",
                               DictionaryEntry::Source::manual, 2, 1, 1.0, 1.0, std::nullopt, true);
    };
    all.push_back(personal("Kubernetes", {"kubernetis"}));
    all.push_back(personal("DataLab", {"data lab"}));
    for (int n = 0; static_cast<int>(all.size() - pack) < 500; ++n) {
        const std::string name = madeUpName(n * 7 + 3);
        all.push_back(personal(platform::text::capitalizedFirst(name), {name + "ek", name + " " + madeUpName(n)}));
    }
    return all;
}

std::vector<Snippet> snippets() {
    std::vector<Snippet> all{
        Snippet(platform::Uuid::random(), "moje adresa", "jan.novak@velmar.cz", Snippet::Mode::anywhere, true, true),
        Snippet(platform::Uuid::random(), "podpis", "Jan Novák, tel. 777123456", Snippet::Mode::standalone, true, true),
        Snippet(platform::Uuid::random(), "dnešní datum", "{datum}", Snippet::Mode::anywhere, true, true),
    };
    for (int n = 0; all.size() < 50; ++n) {
        const Snippet::Mode mode = n % 3 == 0 ? Snippet::Mode::standalone : Snippet::Mode::anywhere;
        all.emplace_back(platform::Uuid::random(), "vlož " + madeUpName(n * 5 + 1) + " " + madeUpName(n),
                         "Text zkratky " + std::to_string(n) + " z {datum}", mode, true, n % 2 == 0);
    }
    return all;
}

void BM_PolishPipeline(benchmark::State& state) {
    const std::vector<DictionaryEntry> dictionary = entries();
    const std::vector<Snippet> shortcuts = snippets();
    std::vector<std::string> terms;
    for (const auto& entry : dictionary) terms.push_back(entry.canonical);
    const velmar::FastPolishEngine engine(
        {}, shortcuts, true, true, {"jakoby"}, platform::dateFromSecondsSince1970(1760599800),
        [] { return std::optional<std::string>(); }, "Europe/Prague");
    const auto& style = velmar::DictationStyle::email();

    std::string text;
    for (auto _ : state) {
        const auto sentences =
            velmar::SentenceAssembler::sentences(segments(), terms, velmar::SentenceAssembler::sentencePause);
        std::string joined;
        for (const auto& sentence : sentences) joined += (joined.empty() ? "" : " ") + sentence.text;
        const std::string tidied = velmar::SentenceAssembler::tidy(joined, terms, true);
        const velmar::FastPolishResult fast = engine.polish(tidied, dictionary);
        text = velmar::ParagraphSplitter::apply(fast.text, sentences, velmar::paragraphModeFor(style.id));
        text = velmar::EmailLayout::apply(text);
        benchmark::DoNotOptimize(text);
    }
    std::size_t words = 0;
    for (const auto& segment : segments()) words += platform::text::words(segment.text).size();
    state.counters["words"] = static_cast<double>(words);
    state.counters["entries"] = static_cast<double>(dictionary.size());
    state.counters["snippets"] = static_cast<double>(shortcuts.size());
}
// The median is the figure to quote; the minimum shows the cost without
// interference from other work on the machine.
BENCHMARK(BM_PolishPipeline)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

}  // namespace
