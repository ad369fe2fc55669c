#include <string>

#include <benchmark/benchmark.h>

#include "engine/tts-frontend/english_text_normalizer.h"
#include "platform/text/text.h"

namespace {

// About 2,000 words for a synthesizer, made of a paragraph dense with the forms the rules read
// (times, decades, decimals, ordinals, years, leading zeros, cardinals, Roman numerals) and one
// of plain prose, repeated.
std::string synthesisText(const std::string& paragraph) {
    std::string text;
    while (platform::text::words(text).size() < 2000) text += paragraph;
    return text;
}

const std::string& numberRichText() {
    static const std::string text = synthesisText(
        "Chapter (iv) of the report covers the 1980s and the '90s. The meeting starts at 7:30 pm on the 21st "
        "and ends at 10:05am the next day; bring 3 copies of form 007 and the 2024 budget of 12500 dollars. "
        "Growth was 3.14 percent in 1999, 2.5 percent in 2010 and 0.75 percent in the 2000s, while version "
        "1.2.3 shipped on the 12th. Steps: i) read the notes; ii) sign page 42; iii) return it by 5:45 PM. "
        "About 250 people came, 13 of them for the 3rd time, and the 100th guest won a prize worth 999.\n");
    return text;
}

const std::string& plainText() {
    static const std::string text = synthesisText(
        "The river wound slowly through the valley, past farms and quiet villages where the evening light "
        "lay long across the fields. Nobody in the house spoke of the letter again, though everyone had read "
        "it, and the old clock in the hall kept its steady time while the rain came in from the west.\n");
    return text;
}

const std::string& firstPersonText() {
    static const std::string text = synthesisText(
        "I woke before dawn and I lay still for a while, listening to the rain. When I finally got up, I "
        "made coffee and I read the letter again, though I knew every line of it by heart. I'm not sure "
        "what I expected; I've never been good at waiting, and I thought I would walk to the river before "
        "anyone else was awake. I did, and I'd like to say I felt better for it.\n");
    return text;
}

// The library ships no English grammars, so every call runs the Roman-numeral pass, the library's
// NULL answer, its sentence normaliser and the seven number rules. Goal: the 2,050 plain words, and
// 2,000 words of first-person prose, each in at most 2 ms, where the sentence normaliser asks no
// rule about prose it cannot change; the number-rich text no slower than when every span went to
// the rules.
void runNormalizer(benchmark::State& state, const std::string& text) {
    // The patterns and tables are built once per process, not per call.
    benchmark::DoNotOptimize(coravox::normalizeEnglishForSynthesis(text));
    for (auto _ : state) {
        std::string result = coravox::normalizeEnglishForSynthesis(text);
        benchmark::DoNotOptimize(result);
    }
    state.counters["words"] = static_cast<double>(platform::text::words(text).size());
}

// "1 " repeated to the given number of kilobytes: a match every two characters.
std::string repeatedNumbers(std::size_t kilobytes) {
    std::string text;
    text.reserve(kilobytes * 1000);
    while (text.size() < kilobytes * 1000) text += "1 ";
    return text;
}

// Number-dense text of 50 and 200 KB, through the whole normaliser and through the number rules
// alone (where every "1" is a match): the time grows with the length, not with its square.
void BM_NormalizeRepeatedNumbers(benchmark::State& state) {
    runNormalizer(state, repeatedNumbers(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_NormalizeRepeatedNumbers)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_NumberRulesOnRepeatedNumbers(benchmark::State& state) {
    const std::string text = repeatedNumbers(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string result = coravox::EnglishTextNormalizer::applyNumberRules(text);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_NumberRulesOnRepeatedNumbers)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_NormalizeNumberRichText(benchmark::State& state) { runNormalizer(state, numberRichText()); }
BENCHMARK(BM_NormalizeNumberRichText)->Unit(benchmark::kMillisecond);

void BM_NormalizePlainText(benchmark::State& state) { runNormalizer(state, plainText()); }
BENCHMARK(BM_NormalizePlainText)->Unit(benchmark::kMillisecond);

// "I" in almost every clause: the pronoun is no numeral, so it opens no rule either.
void BM_NormalizeFirstPersonText(benchmark::State& state) { runNormalizer(state, firstPersonText()); }
BENCHMARK(BM_NormalizeFirstPersonText)->Unit(benchmark::kMillisecond);

// 200 KB of the plain prose: what a synthesizer waits before its first chunk of a long text.
void BM_NormalizeLongPlainText(benchmark::State& state) {
    std::string text;
    while (text.size() < 200'000) text += plainText();
    runNormalizer(state, text);
}
BENCHMARK(BM_NormalizeLongPlainText)->Unit(benchmark::kMillisecond);

// Prose cut to `bytes`, made of a paragraph repeated.
std::string proseOf(const std::string& paragraph, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += paragraph;
    return text.substr(0, text.rfind(' ', bytes));
}

// 10 KB of ordinary prose with a few numbers, and of news prose dense with them: every token near
// a number used to start sixteen spans through the whole rule chain. Goal: at most 15 ms each for
// 10 KB, and the number-rich text above at most 20 ms.
void BM_NormalizeProseWithNumbers(benchmark::State& state) {
    static const std::string text = proseOf(
        "We left the house a little after 7 and drove for about 3 hours before we stopped for lunch. My "
        "sister had packed enough sandwiches for 12 people, which was typical of her, and we ate them on a "
        "bench by the river while the children threw stones into the water. The town had changed since we "
        "were last there in 2015; the old bakery was gone and a new library stood where the market used to "
        "be. We stayed for 2 nights at a small inn on the main street and walked along the coast each "
        "morning, counting the boats that came in with the tide.\n",
        10'000);
    runNormalizer(state, text);
}
BENCHMARK(BM_NormalizeProseWithNumbers)->Unit(benchmark::kMillisecond);

void BM_NormalizeNewsProse(benchmark::State& state) {
    static const std::string text = proseOf(
        "Shares of the company rose 4.5% on Tuesday after it reported revenue of $12.3 billion for the "
        "quarter ending June 30, up from $10.8 billion a year earlier. About 1,200 employees will move to "
        "the new campus in Austin, TX 78701 by March 2025, the firm said in a statement released at 9:30 "
        "a.m. The 42-year-old chief executive told analysts that sales in the 3 largest markets grew by "
        "more than 15 percent, while costs fell for the 2nd quarter in a row. The stock closed at $187.24, "
        "its highest level since the 1990s, and trading volume reached 23 million shares.\n",
        10'000);
    runNormalizer(state, text);
}
BENCHMARK(BM_NormalizeNewsProse)->Unit(benchmark::kMillisecond);

}  // namespace
