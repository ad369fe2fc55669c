// English sentence normalisation in both directions over a 2,000-word text; the goal is under
// 250 ms per direction on one core.
#include <benchmark/benchmark.h>

#include <string>

#include "text-normalisation/normalize.h"
#include "text-normalisation/text_routines.h"

namespace {

// Adjacent literals join into one string, so the space ending each piece keeps words apart. The
// last one counts too: `text_of` appends copies back to back, and without it "before." and "on"
// would fuse into one word at each seam.
constexpr const char* kSpoken =
    "on the twenty first of march i paid twenty three dollars and fifty cents for two point five kilograms "
    "of apples, then drove seventy miles per hour to meet john dot smith at example dot com at five p m. "
    "the second meeting was at quarter to one and we talked about nineteen ninety four and one third of "
    "the budget, which was one million two hundred thousand dollars. call me on five five five one two "
    "three four, or write to the office; it is ten meters per second faster than before. ";

constexpr const char* kWritten =
    "On 3/21/2020 I paid $23.50 for 2.5 kg of apples, then drove 70 mph to meet john.smith@example.com at "
    "5:00 pm. The 2nd meeting was at 12:45 and we talked about 1994 and 1/3 of the budget, which was "
    "$1,200,000. Call me on 555-1234, or visit www.example.com; it is 10 m/s faster than before, about "
    "25% more, says Dr. Smith of 123 N Main St, in Chapter XIV of the report. ";

// Repeats `paragraph` until the text holds at least `words` words.
std::string text_of(const char* paragraph, std::size_t words) {
    // Whole paragraphs only, so the text can overshoot. `kSpoken` has 93 words: 21 copies give
    // 1,953, so a 22nd is added and the text ends at 2,046. The paragraph must hold at least one
    // word, or the count would never grow and the loop would not end.
    std::string text;
    while (textproc::split_whitespace(text).size() < words) text += paragraph;
    return text;
}

void BM_SpokenToWritten(benchmark::State& state) {
    // Built ahead of the loop, because `text_of` splits the whole text again after each append and
    // that cost must stay out of the timing.
    const std::string text = text_of(kSpoken, 2000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(textproc::normalize_sentence_with_options(text, textproc::kDefaultMaxSpanTokens,
                                                                           false, false));
    }
}
BENCHMARK(BM_SpokenToWritten)->Unit(benchmark::kMillisecond);

void BM_WrittenToSpoken(benchmark::State& state) {
    const std::string text = text_of(kWritten, 2000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            textproc::tn_normalize_sentence_with_max_span(text, textproc::kDefaultMaxSpanTokens));
    }
}
BENCHMARK(BM_WrittenToSpoken)->Unit(benchmark::kMillisecond);

}  // namespace
