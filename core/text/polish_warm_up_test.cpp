#include "core/text/polish_warm_up.h"

#include <gtest/gtest.h>

#include "core/text/czech_language_pack.h"
#include "core/text/email_layout.h"
#include "core/text/fast_polish_engine.h"
#include "core/text/paragraph_splitter.h"
#include "core/text/regex_cache.h"
#include "core/text/sentence_assembler.h"
#include "platform/json/json_date.h"

namespace velmar {
namespace {

// After the warm-up a dictation compiles nothing (its personal aliases aside,
// which are compiled when a text may hold them).
TEST(PolishWarmUp, LeavesNoPatternForTheFirstDictationToCompile) {
    std::vector<DictionaryEntry> entries = CzechLanguagePack::bundled().entries();
    entries.emplace_back(platform::Uuid::random(), "Velmar", std::vector<std::string>{}, "personal",
                         DictionaryEntry::Source::manual, 0, 0, 1.0, 0, std::nullopt, true);
    PolishWarmUp::start(entries).get();
    const std::size_t compiled = RegexCache::shared().size();

    std::vector<std::string> terms;
    for (const auto& entry : entries) terms.push_back(entry.canonical);
    const std::vector<std::vector<TranscriptSegment>> dictations{
        {{"Ahoj Petře, posílám ti fakturu za říjen.", 0.3, 2.0},
         {"Částka je dvanáct tisíc pět set korun", 2.2, 4.0},
         {"a splatnost do třicátého listopadu, jakoby.", 4.1, 6.0},
         {"Sejdeme se v pondělí, vlastně ne, sejdeme se v úterý v deset hodin.", 8.5, 11.0},
         {"Řekl \"hotovo\" a pak—konec.. Díky, Jan.", 11.2, 13.0}},
        {{"hmm tak jo, pošli mi fídbek na wiki velmár a hned to je je hotové", 0, 0}},
    };
    const FastPolishEngine engine(
        {}, {Snippet(platform::Uuid::random(), "podpis", "Jan Novák, tel. 777123456", Snippet::Mode::standalone, true, true)},
        true, true, {"jakoby"}, platform::dateFromSecondsSince1970(1760599800),
        [] { return std::optional<std::string>(); }, "Europe/Prague");
    for (const auto& segments : dictations) {
        const auto sentences = SentenceAssembler::sentences(segments, terms, SentenceAssembler::sentencePause);
        std::string joined;
        for (const auto& sentence : sentences) joined += (joined.empty() ? "" : " ") + sentence.text;
        const FastPolishResult fast = engine.polish(SentenceAssembler::tidy(joined, terms, true), entries);
        EmailLayout::apply(ParagraphSplitter::apply(fast.text, sentences, ParagraphMode::full));
    }
    EXPECT_EQ(RegexCache::shared().size(), compiled);
}

}  // namespace
}  // namespace velmar
