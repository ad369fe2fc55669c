#include "core/text/polish_warm_up.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
// which are compiled when a text may hold them), and the cache holds all of it
// with room to spare. The cache is process-wide, so this runs in a fresh
// process of its own.
int warmUpThenDictate() {
    if (RegexCache::shared().size() != 0) return 2;
    std::vector<DictionaryEntry> entries = CzechLanguagePack::bundled().entries();
    entries.emplace_back(platform::Uuid::random(), "Velmar", std::vector<std::string>{}, "personal",
                         DictionaryEntry::Source::manual, 0, 0, 1.0, 0, std::nullopt, true);
    PolishWarmUp::start(entries).get();
    const std::size_t compiled = RegexCache::shared().size();
    // Nothing was dropped, and the dictations below have room for their own aliases.
    if (compiled == 0 || compiled * 2 > RegexCache::shared().capacity()) return 3;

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
    return RegexCache::shared().size() == compiled ? 0 : 4;
}

TEST(PolishWarmUp, LeavesNoPatternForTheFirstDictationToCompile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(warmUpThenDictate()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmar
