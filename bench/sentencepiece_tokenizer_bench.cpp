#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/tts-frontend/sentencepiece_tokenizer.h"
#include "engine/tts-frontend/testing/sentencepiece_model_writer.h"
#include "platform/text/text.h"

namespace {

using namespace coravox;

const char* const kEnglishParagraph =
    "The river wound slowly through the valley, past farms and quiet villages where the evening light "
    "lay long across the fields. Nobody in the house spoke of the letter again, though everyone had read "
    "it, and the old clock in the hall kept its steady time while the rain came in from the west. ";

// Exactly `count` scalars of prose.
std::string proseOf(std::size_t count) {
    std::string text;
    while (platform::text::scalars(text).size() < count) text += kEnglishParagraph;
    return platform::text::fromScalars(platform::text::scalars(text).substr(0, count));
}

// The control pieces, a small vocabulary of words of the prose with and without the word
// boundary, every single letter, and the byte pieces, as a trainer lays them out.
std::vector<spmtest::ModelPiece> ordinaryPieces() {
    std::vector<spmtest::ModelPiece> pieces{{"<unk>", 0.0f, 2}, {"<s>", 0.0f, 3}, {"</s>", 0.0f, 3}};
    float score = -2.0f;
    for (const std::string& word : platform::text::words(kEnglishParagraph)) {
        pieces.push_back({"\u2581" + word, score, 1});
        pieces.push_back({word, score - 1.0f, 1});
        score -= 0.01f;
    }
    for (const char* mark : {"\u2581", ",", "."}) pieces.push_back({mark, -4.0f, 1});
    for (char letter = 'a'; letter <= 'z'; ++letter) pieces.push_back({std::string(1, letter), -6.0f, 1});
    for (char letter = 'A'; letter <= 'Z'; ++letter) pieces.push_back({std::string(1, letter), -7.0f, 1});
    const auto bytes = spmtest::allBytePieces();
    pieces.insert(pieces.end(), bytes.begin(), bytes.end());
    return pieces;
}

SentencePieceTokenizer tokenizerWith(const std::string& overlong) {
    auto pieces = ordinaryPieces();
    pieces.push_back({overlong, -1.0f, 1});
    return SentencePieceTokenizer(spmtest::modelBytes(pieces));
}

void encode(benchmark::State& state, const SentencePieceTokenizer& tokenizer, const std::string& text) {
    std::size_t ids = 0;
    for (auto _ : state) {
        const auto result = tokenizer.encode(text);
        ids = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["ids"] = static_cast<double>(ids);
}

// A damaged model with one piece of 100,000 scalars, the prose's words run together, and 20,000
// characters of that prose, whose every word begins a stretch of the long piece's text.
void BM_EncodeWithAnOverlongPiece(benchmark::State& state) {
    std::string runTogether;
    for (const char32_t c : platform::text::scalars(proseOf(120000))) {
        if (c != U' ') runTogether += platform::text::fromScalars(std::u32string(1, c));
    }
    const std::string overlong = platform::text::fromScalars(platform::text::scalars(runTogether).substr(0, 100000));
    encode(state, tokenizerWith(overlong), proseOf(20000));
}
BENCHMARK(BM_EncodeWithAnOverlongPiece)->Unit(benchmark::kMillisecond);

// The worst text for such a model: it spells the overlong piece, here 100,000 times "a", with
// 20,000 times "a".
void BM_EncodeTheOverlongPiecesOwnText(benchmark::State& state) {
    encode(state, tokenizerWith(std::string(100000, 'a')), std::string(20000, 'a'));
}
BENCHMARK(BM_EncodeTheOverlongPiecesOwnText)->Unit(benchmark::kMillisecond);

// The same 20,000 characters against the ordinary vocabulary alone.
void BM_EncodeProse(benchmark::State& state) {
    encode(state, SentencePieceTokenizer(spmtest::modelBytes(ordinaryPieces())), proseOf(20000));
}
BENCHMARK(BM_EncodeProse)->Unit(benchmark::kMillisecond);

}  // namespace
