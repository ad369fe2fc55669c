// One final transcript through the whole text pipeline in the order the
// dictation controller drives it: sentences, the joined and tidied text, the
// fast polish, paragraphs and the e-mail layout. The dictionary holds 500
// personal entries and either the shipped language pack or a generated one
// of the largest size the format allows; 50 snippets are tried.
//
// Besides the steady state it measures loading a 5000-term pack and the
// first dictation of a process, which runs in a fresh child process each time.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "core/policies/dictation_style.h"
#include "core/text/czech_language_pack.h"
#include "core/text/email_layout.h"
#include "core/text/fast_polish_engine.h"
#include "core/text/paragraph_splitter.h"
#include "core/text/polish_warm_up.h"
#include "core/text/sentence_assembler.h"
#include "core/wire/core_resources.h"
#include "platform/json/json_date.h"
#include "platform/text/text.h"

namespace {

using velmar::CzechLanguagePack;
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
            // Words counted by blanks: a fresh process must not build the
            // text library's word breaks before the dictation is timed.
            const std::string_view piece(text);
            const double length = 0.35 * static_cast<double>(1 + std::count(piece.begin(), piece.end(), ' '));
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

std::vector<DictionaryEntry> personalEntries() {
    auto personal = [](std::string canonical, std::vector<std::string> aliases) {
        return DictionaryEntry(platform::Uuid::random(), std::move(canonical), std::move(aliases), "personal",
                               DictionaryEntry::Source::manual, 2, 1, 1.0, 1.0, std::nullopt, true);
    };
    std::vector<DictionaryEntry> all{personal("Kubernetes", {"kubernetis"}), personal("DataLab", {"data lab"})};
    for (int n = 0; all.size() < 500; ++n) {
        const std::string name = madeUpName(n * 7 + 3);
        all.push_back(personal(platform::text::capitalizedFirst(name), {name + "ek", name + " " + madeUpName(n)}));
    }
    return all;
}

const std::string& shippedPackBytes() {
    static const std::string bytes = [] {
        auto url = velmar::CoreResources::bundle().url("czech-language-pack", "json");
        return velmar::CoreResources::read(*url);
    }();
    return bytes;
}

// The ways a recogniser mishears a term, as the shipped pack lists them: a
// word split in two, a Czech respelling, a lengthened vowel.
std::string misheard(const std::string& word, int kind) {
    static const char* vowels[][2] = {{"a", "á"}, {"e", "é"}, {"i", "í"}, {"o", "ó"}, {"u", "ú"}, {"y", "ý"}};
    switch (kind % 3) {
        case 0:
            if (const std::size_t length = platform::text::graphemeCount(word);
                length >= 6 && word.find(' ') == std::string::npos) {
                const std::string head = platform::text::prefixGraphemes(word, length / 2);
                return head + " " + word.substr(head.size());
            }
            [[fallthrough]];
        case 1: {
            std::string out = platform::text::lowercased(word);
            static const std::pair<std::string_view, std::string_view> respellings[] = {
                {"w", "v"}, {"th", "t"}, {"c", "k"}, {"x", "ks"}, {"ph", "f"}};
            for (auto [from, to] : respellings) {
                if (auto at = out.find(from); at != std::string::npos) return out.replace(at, from.size(), to);
            }
            return out + "a";
        }
        default: {
            std::string out = platform::text::lowercased(word);
            for (const auto& vowel : vowels) {
                if (auto at = out.rfind(vowel[0]); at != std::string::npos) return out.replace(at, 1, vowel[1]);
            }
            return out + "ý";
        }
    }
}

// A pack of 5000 terms: the shipped terms first, then made-up ones that copy
// the shipped terms' shape (words, capitals, categories, priorities and, with
// `twoAliases` off, how many aliases each has). With `twoAliases` every term
// has exactly two.
std::string generatedPackBytes(bool twoAliases) {
    const nlohmann::json shipped = nlohmann::json::parse(shippedPackBytes());
    const auto& templates = shipped.at("terms");
    static const char* syllables[] = {"ka", "ro", "mi", "ne", "tu", "la", "vo", "de", "ši", "po", "za", "bre",
                                      "ják", "lov", "hor", "stan", "ček", "mír", "ves", "kol", "tin", "dal",
                                      "gra", "fen", "lux", "trix", "mon", "sel", "pex", "dor", "wal", "cy"};
    std::mt19937 random(2026);
    nlohmann::json terms = nlohmann::json::array();
    for (std::size_t i = 0; i < CzechLanguagePack::kMaxTerms; ++i) {
        nlohmann::json term = templates[i % templates.size()];
        const std::size_t aliasCount = twoAliases ? 2 : term.value("aliases", nlohmann::json::array()).size();
        std::string value = term.at("value");
        if (i >= templates.size()) {
            const std::size_t words = platform::text::words(value).size();
            const bool capital = platform::text::isUppercase(platform::text::firstGrapheme(value));
            value.clear();
            for (std::size_t w = 0; w < words; ++w) {
                std::string word;
                for (int k = 2 + static_cast<int>(random() % 3); k > 0; --k) word += syllables[random() % 32];
                value += (w > 0 ? " " : "") + (capital && w == 0 ? platform::text::capitalizedFirst(word) : word);
            }
            term["value"] = value;
        }
        if (aliasCount == 0) {
            term.erase("aliases");
        } else if (i >= templates.size() || twoAliases) {
            nlohmann::json aliases = nlohmann::json::array();
            for (std::size_t a = 0; a < aliasCount; ++a) aliases.push_back(misheard(value, static_cast<int>(i + a)));
            term["aliases"] = aliases;
        }
        terms.push_back(term);
    }
    return nlohmann::json{{"schemaVersion", 1}, {"version", "bench"}, {"terms", terms}}.dump();
}

enum class Pack { shipped, full, fullTwoAliases };

const std::string& packBytes(Pack pack) {
    static const std::string full = generatedPackBytes(false);
    static const std::string fullTwoAliases = generatedPackBytes(true);
    switch (pack) {
        case Pack::shipped: return shippedPackBytes();
        case Pack::full: return full;
        case Pack::fullTwoAliases: return fullTwoAliases;
    }
    return shippedPackBytes();
}

// The user's entries first, then the pack's, as the dictionary store hands them out.
std::vector<DictionaryEntry> dictionary(const std::vector<DictionaryEntry>& packEntries) {
    std::vector<DictionaryEntry> all = personalEntries();
    all.insert(all.end(), packEntries.begin(), packEntries.end());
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

// One dictation as the controller runs it.
class Pipeline {
public:
    explicit Pipeline(std::vector<DictionaryEntry> entries)
        : entries_(std::move(entries)),
          engine_({}, snippets(), true, true, {"jakoby"}, platform::dateFromSecondsSince1970(1760599800),
                  [] { return std::optional<std::string>(); }, "Europe/Prague") {
        for (const auto& entry : entries_) terms_.push_back(entry.canonical);
    }

    std::string run() const {
        const auto sentences =
            velmar::SentenceAssembler::sentences(segments(), terms_, velmar::SentenceAssembler::sentencePause);
        std::string joined;
        for (const auto& sentence : sentences) joined += (joined.empty() ? "" : " ") + sentence.text;
        const std::string tidied = velmar::SentenceAssembler::tidy(joined, terms_, true);
        const velmar::FastPolishResult fast = engine_.polish(tidied, entries_);
        const auto& style = velmar::DictationStyle::email();
        const std::string text =
            velmar::ParagraphSplitter::apply(fast.text, sentences, velmar::paragraphModeFor(style.id));
        return velmar::EmailLayout::apply(text);
    }

    const std::vector<DictionaryEntry>& entries() const { return entries_; }

private:
    std::vector<DictionaryEntry> entries_;
    std::vector<std::string> terms_;
    velmar::FastPolishEngine engine_;
};

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double maximum(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// The median is the figure to quote; the minimum and maximum show the range,
// the minimum also the cost without interference from other work.
void withRange(benchmark::internal::Benchmark* b) {
    b->Repetitions(10)->ComputeStatistics("min", minimum)->ComputeStatistics("max", maximum)->ReportAggregatesOnly(true);
}

void BM_PolishPipeline(benchmark::State& state, Pack pack) {
    const Pipeline pipeline(dictionary(CzechLanguagePack::decode(packBytes(pack)).entries()));
    std::string text;
    for (auto _ : state) {
        text = pipeline.run();
        benchmark::DoNotOptimize(text);
    }
    std::size_t words = 0;
    for (const auto& segment : segments()) words += platform::text::words(segment.text).size();
    state.counters["words"] = static_cast<double>(words);
    state.counters["entries"] = static_cast<double>(pipeline.entries().size());
}
BENCHMARK_CAPTURE(BM_PolishPipeline, shippedPack, Pack::shipped)->Unit(benchmark::kMillisecond)->Apply(withRange);
BENCHMARK_CAPTURE(BM_PolishPipeline, pack5000, Pack::full)->Unit(benchmark::kMillisecond)->Apply(withRange);
BENCHMARK_CAPTURE(BM_PolishPipeline, pack5000TwoAliases, Pack::fullTwoAliases)
    ->Unit(benchmark::kMillisecond)
    ->Apply(withRange);

// What the dictionary store does when it starts: decode the pack and make its entries.
void BM_LoadPack(benchmark::State& state, Pack pack) {
    const std::string& bytes = packBytes(pack);
    for (auto _ : state) {
        auto entries = CzechLanguagePack::decode(bytes).entries();
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK_CAPTURE(BM_LoadPack, pack5000, Pack::full)->Unit(benchmark::kMillisecond)->Apply(withRange);

// ---------------------------------------------------------------------------
// A fresh process, as the user's first dictation after start meets it. Each
// sample starts this program again with the flag below: the child reads the
// pack and the personal entries from files, loads them as the dictionary
// store does, waits until what the load started on other threads is ready
// (long before a user can have spoken), runs one dictation and prints the
// seconds the load, the load until everything was ready and the dictation took. Nothing in the child touches the text stages before it
// is timed, so the load and the dictation pay for everything built on first use.

constexpr std::string_view kFreshProcessFlag = "--fresh-process";

enum class Phase { load, ready, firstCall };

// The files written for the children, removed when the benchmarks end.
std::vector<std::string>& writtenFiles() {
    static std::vector<std::string> files;
    return files;
}

std::string fileWith(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("polish_pipeline_bench-" + std::to_string(getpid()) + "-" + name);
    std::ofstream(path, std::ios::binary) << bytes;
    writtenFiles().push_back(path.string());
    return path.string();
}

// A folder holding the pack as the core's resource, which the children load
// as the dictionary store loads the bundled one.
std::string packFolderWith(const std::string& name, const std::string& bytes) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("polish_pipeline_bench-" + std::to_string(getpid()) + "-" + name);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "czech-language-pack.json", std::ios::binary) << bytes;
    writtenFiles().push_back(folder.string());
    return folder.string();
}

const std::string& packFile(Pack pack) {
    static const std::string shipped = packFolderWith("shipped", packBytes(Pack::shipped));
    static const std::string full = packFolderWith("full", packBytes(Pack::full));
    return pack == Pack::shipped ? shipped : full;
}

const std::string& personalFile() {
    static const std::string file = [] {
        nlohmann::ordered_json all = nlohmann::ordered_json::array();
        for (const auto& entry : personalEntries()) all.push_back(entry);
        return fileWith("personal.json", all.dump());
    }();
    return file;
}

struct FreshTimes {
    double load = -1;
    double ready = -1;
    double firstCall = -1;
};

int freshProcessChild(const char* packFolder, const char* personalPath) {
    // The user's own entries come from a file of their own, read before the
    // timing starts; the store keeps them and the pack's entries apart.
    std::vector<DictionaryEntry> personal;
    for (const auto& item : nlohmann::json::parse(velmar::CoreResources::read(personalPath))) {
        personal.push_back(item.get<DictionaryEntry>());
    }
    // Timed: what the dictionary store does when it starts, no more.
    const auto loadBegin = std::chrono::steady_clock::now();
    std::future<void> stages = velmar::PolishWarmUp::prepareStages();
    const std::vector<DictionaryEntry> pack =
        CzechLanguagePack::bundled(velmar::ResourceBundle({packFolder})).entries();
    velmar::PolishWarmUp::prepare(personal, pack);
    const std::chrono::duration<double> load = std::chrono::steady_clock::now() - loadBegin;
    stages.wait();
    const std::chrono::duration<double> ready = std::chrono::steady_clock::now() - loadBegin;

    // A dictation gets the user's entries followed by the pack's in one list.
    std::vector<DictionaryEntry> entries = std::move(personal);
    entries.insert(entries.end(), pack.begin(), pack.end());
    const Pipeline pipeline(std::move(entries));
    const auto begin = std::chrono::steady_clock::now();
    const std::string text = pipeline.run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
    benchmark::DoNotOptimize(text);
    std::printf("%.9f %.9f %.9f\n", load.count(), ready.count(), took.count());
    return 0;
}

FreshTimes runFreshProcess(Pack pack) {
    const std::string& packPath = packFile(pack);
    const std::string& personalPath = personalFile();
    int out[2];
    if (pipe(out) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl("/proc/self/exe", "polish_pipeline_bench", kFreshProcessFlag.data(), packPath.c_str(),
              personalPath.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string printed;
    char buffer[128];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    FreshTimes times;
    if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(printed.c_str(), "%lf %lf %lf", &times.load, &times.ready, &times.firstCall) != 3) {
        return {};
    }
    return times;
}

// One fresh process per iteration; with one iteration per repetition the
// median is the median of that many processes.
void BM_FreshProcess(benchmark::State& state, Pack pack, Phase phase) {
    for (auto _ : state) {
        const FreshTimes times = runFreshProcess(pack);
        const double seconds = phase == Phase::load    ? times.load
                               : phase == Phase::ready ? times.ready
                                                       : times.firstCall;
        if (seconds < 0) {
            state.SkipWithError("the child process failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

void freshProcesses(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(25);
    b->ComputeStatistics("min", minimum)->ComputeStatistics("max", maximum)->ReportAggregatesOnly(true);
}
BENCHMARK_CAPTURE(BM_FreshProcess, load_shippedPack, Pack::shipped, Phase::load)->Apply(freshProcesses);
BENCHMARK_CAPTURE(BM_FreshProcess, load_pack5000, Pack::full, Phase::load)->Apply(freshProcesses);
BENCHMARK_CAPTURE(BM_FreshProcess, ready_pack5000, Pack::full, Phase::ready)->Apply(freshProcesses);
BENCHMARK_CAPTURE(BM_FreshProcess, firstCall_shippedPack, Pack::shipped, Phase::firstCall)->Apply(freshProcesses);
BENCHMARK_CAPTURE(BM_FreshProcess, firstCall_pack5000, Pack::full, Phase::firstCall)->Apply(freshProcesses);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && argv[1] == kFreshProcessFlag) return freshProcessChild(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const std::string& file : writtenFiles()) std::filesystem::remove_all(file);
    return 0;
}
