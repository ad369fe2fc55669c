// Loading LuxTTS's pronunciation data: a 140,000-row compressed lexicon the size of the bundled one
// plus the aux tables. Goal: under 300 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/tts-luxtts/luxtts_g2p.h"
#include "engine/tts-luxtts/testing/luxtts_g2p_fixture.h"
#include "platform/compression/raw_deflate.h"
#include "tests/support/temp_dir.h"

namespace {

// Rows shaped like the bundled lexicon's: a word of 4 to 12 letters, an IPA reading of about as
// many symbols with one stress mark, and now and then variant columns.
std::string luxTtsBenchLexicon(int rows) {
    static const char* const kLetters = "abcdefghijklmnopqrstuvwxyz";
    static const char* const kSymbols[] = {"p", "t", "k", "b", "d", "ɡ", "m", "n", "ŋ", "f", "v", "θ", "ð",
                                           "s", "z", "ʃ", "ʒ", "h", "l", "ɹ", "w", "j", "æ", "ɑː", "ɛ", "ɪ",
                                           "iː", "ʊ", "uː", "ʌ", "ə", "ɚ", "eɪ", "aɪ", "oʊ", "ɔɪ", "aʊ", "ɜː"};
    std::uint32_t state = 20260101;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    std::string text;
    text.reserve(static_cast<std::size_t>(rows) * 32);
    for (int row = 0; row < rows; ++row) {
        // Four letters spell the row number, so every spelling is distinct; a random tail follows.
        for (int digit = 0, rest = row; digit < 4; ++digit, rest /= 26) text += kLetters[rest % 26];
        const int tail = static_cast<int>(next() % 9);
        for (int i = 0; i < tail; ++i) text += kLetters[next() % 26];
        const int length = 4 + tail;
        text += '\t';
        const int stressAt = static_cast<int>(next() % static_cast<std::uint32_t>(length));
        for (int i = 0; i < length; ++i) {
            if (i == stressAt) text += "ˈ";
            text += kSymbols[next() % (sizeof kSymbols / sizeof *kSymbols)];
        }
        if (row % 20 == 0) text += "\tfˈaɪnəl\tʌnstɹ\tvaʊəl";
        text += '\n';
    }
    return text;
}

void BM_LuxTtsLexiconLoad(benchmark::State& state) {
    testsupport::TempDir dir;
    const auto files = coravox::luxttstest::writeLuxTtsG2pFixture(dir.path());
    testsupport::writeFile(files.lexicon, platform::deflateRaw(luxTtsBenchLexicon(140'000)));
    std::size_t entries = 0;
    for (auto _ : state) {
        const coravox::LuxTtsG2p g2p(files.lexicon, files.aux);
        entries = g2p.entries().size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["compressed_bytes"] = static_cast<double>(std::filesystem::file_size(files.lexicon));
}
BENCHMARK(BM_LuxTtsLexiconLoad)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The data the engine ships, generated from the CMU dictionary at build time.
void BM_LuxTtsBundledDataLoad(benchmark::State& state) {
    std::size_t entries = 0;
    for (auto _ : state) {
        const coravox::LuxTtsG2p g2p;
        entries = g2p.entries().size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_LuxTtsBundledDataLoad)->Unit(benchmark::kMillisecond);

}  // namespace
