/*
 * Times the text side of the synthesizer on one fixed text of 10,000 characters: chunking followed
 * by processing of each chunk, chunking alone, and preprocessing alone. The two partial runs help
 * to tell which step a change in the full run comes from. The text is built once and shared by all
 * three.
 */
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/tts-supertonic3/supertonic3_constants.h"
#include "engine/tts-supertonic3/supertonic3_manager.h"
#include "engine/tts-supertonic3/supertonic3_text_processor.h"
#include "platform/text/text.h"

namespace {

using coravox::Supertonic3TextChunker;
using coravox::Supertonic3UnicodeProcessor;

// 10,000 characters of mixed text: paragraphs, abbreviations, long comma lists, quotes, dashes,
// accented letters, emoji and a long word.
const std::string& tenThousandCharacters() {
    static const std::string text = [] {
        const std::vector<std::string> pieces{
            "Dr. Smith arrived at 10 a.m. and said \u201CHello , world !\u201D before anyone else. ",
            "Use e.g., the caf\u00E9 on St. James Rd. \u2014 it\u2019s open [daily] until late. ",
            "We bought apples, pears, plums, cherries, grapes, lemons, limes, oranges, figs and dates. ",
            "Smile \U0001F600 please, mail me@home or call \u2192 now! Is that so? ",
            "Pneumonoultramicroscopicsilicovolcanoconiosis is a word; so is antidisestablishmentarianism. ",
            "\n\n",
        };
        std::string out;
        std::size_t i = 0;
        while (platform::text::graphemeCount(out) < 10000) out += pieces[i++ % pieces.size()];
        // The loop adds whole pieces and can end past 10,000. The cut counts graphemes, as the
        // loop does, so no character made of several bytes is split.
        return platform::text::prefixGraphemes(out, 10000);
    }();
    return text;
}

// Entry n of the table holds n, so U+2014 maps to 8212. The table ends at 65,535; the emoji
// U+1F600 in the text lies beyond it.
Supertonic3UnicodeProcessor identityProcessor() {
    std::vector<std::int64_t> indexer(65536);
    std::iota(indexer.begin(), indexer.end(), 0);
    return Supertonic3UnicodeProcessor(std::move(indexer));
}

// The manager's chunking (the chunker, then the cut to the encoder's width) and the synthesizer's
// processing of every chunk; goal: under 20 ms.
void BM_Supertonic3ChunkAndProcessTenThousandCharacters(benchmark::State& state) {
    const auto processor = identityProcessor();
    const std::string& text = tenThousandCharacters();
    std::size_t chunkCount = 0;
    for (auto _ : state) {
        // The fitting works on the chunker's result, so the count below is that of the final
        // chunks.
        const auto chunks = coravox::Supertonic3Manager::fitToEncoder(
            Supertonic3TextChunker::chunkText(text, coravox::Supertonic3Constants::maxChunkLengthLatin), "en");
        chunkCount = chunks.size();
        for (const std::string& chunk : chunks) {
            // Each chunk goes in as a batch of one with its own language entry; the two lists run
            // in parallel.
            benchmark::DoNotOptimize(processor.process({chunk}, {"en"}));
        }
    }
    state.counters["chunks"] = static_cast<double>(chunkCount);
}
BENCHMARK(BM_Supertonic3ChunkAndProcessTenThousandCharacters)->Unit(benchmark::kMillisecond);

void BM_Supertonic3ChunkTenThousandCharacters(benchmark::State& state) {
    const std::string& text = tenThousandCharacters();
    for (auto _ : state) {
        // The result is otherwise unused; without this the compiler could drop work whose outcome
        // nobody reads.
        benchmark::DoNotOptimize(
            Supertonic3TextChunker::chunkText(text, coravox::Supertonic3Constants::maxChunkLengthLatin));
    }
}
BENCHMARK(BM_Supertonic3ChunkTenThousandCharacters)->Unit(benchmark::kMillisecond);

void BM_Supertonic3PreprocessTenThousandCharacters(benchmark::State& state) {
    const std::string& text = tenThousandCharacters();
    // Takes the whole text in one call, not chunk by chunk as in the full run.
    for (auto _ : state) benchmark::DoNotOptimize(Supertonic3UnicodeProcessor::preprocessText(text));
}
BENCHMARK(BM_Supertonic3PreprocessTenThousandCharacters)->Unit(benchmark::kMillisecond);

}  // namespace
