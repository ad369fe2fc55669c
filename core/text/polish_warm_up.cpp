#include "core/text/polish_warm_up.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "core/text/correction_dictionary.h"
#include "core/text/correction_keys.h"
#include "core/text/czech_word_list.h"
#include "core/text/email_layout.h"
#include "core/text/fast_polish_engine.h"
#include "core/text/filler_remover.h"
#include "core/text/paragraph_splitter.h"
#include "core/text/regex_cache.h"
#include "core/text/sentence_assembler.h"

namespace velmar::PolishWarmUp {

namespace {

std::vector<std::string> canonicalForms(std::span<const DictionaryEntry> entries,
                                        std::span<const DictionaryEntry> more = {}) {
    std::vector<std::string> terms;
    terms.reserve(entries.size() + more.size());
    for (const auto& entry : entries) terms.push_back(entry.canonical);
    for (const auto& entry : more) terms.push_back(entry.canonical);
    return terms;
}

// A dictation that passes every stage: seams with and without a pause, a
// hesitation, Czech-spelled English, a filler, a weekday correction, a
// snippet with digits, numbers, a date, a time and a stutter.
void sampleDictation(std::span<const DictionaryEntry> entries, const std::vector<std::string>& terms) {
    const std::vector<TranscriptSegment> segments{
        {"Hele, senk jů za ten mítink ve středu, teda ne, ve čtvrtek.", 0.2, 3.0},
        {"Termín je dvacátého pátého října v devět hodin", 3.2, 5.0},
        {"Protože rozpočet je dvacet pět tisíc korun, jakoby deset procent.", 7.5, 9.5},
        {"Pošli to ehm na moje adresa, je je to důležité: Díky.", 9.7, 12.0},
        {"S pozdravem Jan", 12.5, 13.0},
    };
    const std::vector<ParagraphSentence> sentences =
        SentenceAssembler::sentences(segments, terms, SentenceAssembler::sentencePause);
    std::string joined;
    for (const auto& sentence : sentences) joined += (joined.empty() ? "" : " ") + sentence.text;
    const std::string tidied = SentenceAssembler::tidy(joined, terms, true);

    const FastPolishEngine engine(
        NormalizationOptions{},
        {Snippet(platform::Uuid::random(), "moje adresa", "jan.novak@velmar.cz, 12/2025", Snippet::Mode::anywhere,
                 true, true)},
        true, true, {"jakoby"}, std::chrono::system_clock::now(), [] { return std::optional<std::string>(); },
        "Europe/Prague");
    const FastPolishResult polished = engine.polish(tidied, entries);
    EmailLayout::apply(ParagraphSplitter::apply(polished.text, sentences, ParagraphMode::full));
}

}  // namespace

std::future<void> prepareStages() {
    return std::async(std::launch::async, [] {
        // Compiling patterns is most of it, so they are compiled on two
        // threads, and the correction's fold table is made on this one.
        std::future<void> tidyPatterns = std::async(std::launch::async, [] { SentenceAssembler::prepare({}); });
        std::future<void> stages = std::async(std::launch::async, [] {
            RegexCache::shared().regex(CorrectionDictionary::kWordPattern);
            // What the stages use only when a text asks for it.
            FillerRemover::prepare();
            RegexCache::shared().regex(FastPolishEngine::weekdayCorrectionPattern);
            RegexCache::shared().regex(FastPolishEngine::selfCorrectionCuePattern);
            sampleDictation({}, {});
        });
        correction_detail::FoldTable::shared();
        // Reading the Czech word list takes a good part of a second.
        CzechWordList::available();
        tidyPatterns.wait();
        stages.wait();
    });
}

void prepare(std::span<const DictionaryEntry> entries) { prepare(entries, {}); }

void prepare(std::span<const DictionaryEntry> first, std::span<const DictionaryEntry> then) {
    std::future<void> protectedTerms = std::async(std::launch::async, [first, then] {
        SentenceAssembler::prepareProtectedTerms(canonicalForms(first, then));
    });
    CorrectionDictionary::prepare(first, then);
    protectedTerms.wait();
}

void run(std::span<const DictionaryEntry> entries) {
    std::future<void> stages = prepareStages();
    prepare(entries);
    stages.wait();
}

std::future<void> start(std::vector<DictionaryEntry> entries) {
    return std::async(std::launch::async, [entries = std::move(entries)] { run(entries); });
}

}  // namespace velmar::PolishWarmUp
